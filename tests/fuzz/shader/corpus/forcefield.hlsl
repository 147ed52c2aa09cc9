// force_PS force_VS
// Force fields: moving caustics coloured through a gradient, brighter with the tool's charge.
// Stage 0 the caustics volume, stage 1 the gradient, stage 2 the surface's colour texture.
#include "Instanced.hlslh"

float timer : register(c80);
float4 color : register(c81);
float strength : register(c82);

sampler3D Caustics : register(s0);
sampler2D Gradient : register(s1);
sampler2D Surface : register(s2);

struct ForceOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

ForceOut force_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  ForceOut o;
  o.pos = InstancePosition(pos, uvw);
  o.uv = uvw.xy;
  return o;
}

float4 force_PS(ForceOut i) : COLOR0 {
  float a = tex3D(Caustics, float3(i.uv * 2.0, timer)).r;
  float b = tex3D(Caustics, float3(i.uv * 3.0 + 0.3, timer * 1.7)).r;
  float level = saturate((a + b) * 0.5 + strength * 0.5);
  float4 g = tex2D(Gradient, float2(level, 0.5));
  float4 surface = tex2D(Surface, i.uv);
  return float4(color.rgb + g.rgb * surface.rgb, saturate(g.a * level + color.a));
}
