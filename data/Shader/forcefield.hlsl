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
  // The caustics volume's first level: its lines are about a texel wide, and its smaller
  // levels (averaged over 2 x 2 x 2 texels) blur them into one flat tone.
  float a = tex3Dlod(Caustics, float4(i.uv * 2.0, timer, 0.0)).r;
  float b = tex3Dlod(Caustics, float4(i.uv * 3.0 + 0.3, timer * 1.7, 0.0)).r;
  // Red runs from 0.25 between the lines to 0.85 on them: 0 .. 1 here.
  float lines = saturate((max(a, b) - 0.25) / 0.6);
  float level = saturate(lines * (0.7 + 0.3 * strength) + strength * 0.3);
  float4 g = tex2D(Gradient, float2(level, 0.5));
  float4 surface = tex2D(Surface, i.uv);
  // A dim field in the surface's colour with the lines over it, coloured through the
  // gradient. The glow pass draws the same into the bloom target, which adds it again: the
  // field stays well below white so that the bloom does not wash it out.
  float3 rgb = color.rgb * surface.rgb * 0.35 + g.rgb * level * 0.6;
  return float4(rgb, saturate(g.a * level + color.a));
}
