// heatshimmer_PS heatshimmer_VS
// Heat shimmer above a fire: the scene behind the quad wobbles.
// Stage 0 the shimmer pattern, stage 1 the scene copy.
#include "ScreenEffect.hlslh"

sampler2D Pattern : register(s0);
sampler2D Scene : register(s1);

EffectOut heatshimmer_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 heatshimmer_PS(EffectOut i) : COLOR0 {
  float2 wobble = tex2D(Pattern, i.uv * 0.5 + float2(0.0, timer * 4.0)).rg - 0.5;
  float2 uv = ScreenUv(i.screen) + wobble * 0.015 * fader * EdgeFade(i.uv);
  return float4(tex2D(Scene, uv).rgb, 1.0);
}
