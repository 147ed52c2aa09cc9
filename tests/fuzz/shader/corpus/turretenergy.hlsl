// turretenergy_PS turretenergy_VS
// Turret energy: like the force field, in the turret's colour. Stage 0 the caustics volume,
// stage 1 the gradient, stage 2 the surface's colour texture.
#include "Instanced.hlslh"

float timer : register(c80);
float4 color : register(c81);
float strength : register(c82);

sampler3D Caustics : register(s0);
sampler2D Gradient : register(s1);
sampler2D Surface : register(s2);

struct TurretOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

TurretOut turretenergy_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  TurretOut o;
  o.pos = InstancePosition(pos, uvw);
  o.uv = uvw.xy;
  return o;
}

float4 turretenergy_PS(TurretOut i) : COLOR0 {
  float c = tex3D(Caustics, float3(i.uv * 2.0, timer * 2.0)).r;
  float level = saturate(c + strength * 0.3);
  float g = tex2D(Gradient, float2(level, 0.5)).r;
  float4 surface = tex2D(Surface, i.uv);
  return float4(surface.rgb * 0.5 + color.rgb * (g * 2.0), 1.0);
}
