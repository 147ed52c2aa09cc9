// energywave_PS energywave_VS
// The sleeve tool's shot: a refracting ball with moving energy. Stage 0 the ring, stage 1 the
// scene copy, stage 2 the energy picture, stage 3 the caustics volume.
#include "ScreenEffect.hlslh"

sampler2D Ring : register(s0);
sampler2D Scene : register(s1);
sampler2D Energy : register(s2);
sampler3D Caustics : register(s3);

EffectOut energywave_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  EffectOut o = EffectVS(pos, colour, uvw);
  float s = sin(timer * 0.5);
  o.uv = (uvw.xy - 0.5) * (1.0 + 0.05 * s) + 0.5;
  return o;
}

float4 energywave_PS(EffectOut i) : COLOR0 {
  float4 ring = tex2D(Ring, i.uv);
  float3 swirl = tex3D(Caustics, float3(i.uv * 2.0, timer * 0.05)).rgb;
  float2 offset = (ring.rg * 2.0 - 1.0 + (swirl.rg - 0.5) * 0.5) * ring.a * 0.08;
  float3 scene = tex2D(Scene, ScreenUv(i.screen) + offset).rgb;
  float4 energy = tex2D(Energy, i.uv + (swirl.rg - 0.5) * 0.1);
  return float4(scene + energy.rgb * energy.a * fader, 1.0);
}
