// waterstream_PS waterstream_VS
// A band of falling water refracting the scene. Stage 0 the stream's bump picture, stage 1
// the scene copy, stage 2 the stream's colour.
#include "ScreenEffect.hlslh"

sampler2D Stream : register(s0);
sampler2D Scene : register(s1);
sampler2D Colour : register(s2);

EffectOut waterstream_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 waterstream_PS(EffectOut i) : COLOR0 {
  float2 flow = i.uv + float2(0.0, -timer * 20.0);
  // The refraction fades toward both edges of the band, so its sides show no seam.
  float edge = sin(i.uv.x * 3.14159);
  float2 bump = (tex2D(Stream, flow).rg * 2.0 - 1.0) * edge;
  float2 uv = ScreenUv(i.screen) + bump * 0.02 * fader + screendata.zw * 0.5;
  float4 tint = tex2D(Colour, flow);
  float3 c = lerp(tex2D(Scene, uv).rgb, tint.rgb, tint.a * 0.5 * fader);
  return float4(c, 1.0);
}
