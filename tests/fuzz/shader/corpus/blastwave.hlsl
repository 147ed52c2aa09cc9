// blastwave_PS blastwave_VS
// The refracting ring of an explosion. Stage 0 the ring (red, green: offset; alpha: strength),
// stage 1 the scene copy.
#include "ScreenEffect.hlslh"

sampler2D Ring : register(s0);
sampler2D Scene : register(s1);

EffectOut blastwave_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 blastwave_PS(EffectOut i) : COLOR0 {
  float4 ring = tex2D(Ring, i.uv);
  float2 offset = (ring.rg * 2.0 - 1.0) * ring.a * 0.06 * saturate(fader * 2.5);
  return float4(tex2D(Scene, ScreenUv(i.screen) + offset).rgb, 1.0);
}
