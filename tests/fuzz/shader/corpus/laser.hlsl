// laser_PS laser_VS
// A laser beam: two crossed ribbons, blended. Stage 0 the moving stream picture, stage 1 the
// scene copy, stage 2 the beam colour (across the ribbon).
#include "ScreenEffect.hlslh"

sampler2D Stream : register(s0);
sampler2D Scene : register(s1);
sampler2D BeamColour : register(s2);

EffectOut laser_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 laser_PS(EffectOut i) : COLOR0 {
  float2 flow = float2(i.uv.x, i.uv.y - timer * 30.0);
  float2 bump = tex2D(Stream, flow).rg * 2.0 - 1.0;
  float3 scene = tex2D(Scene, ScreenUv(i.screen) + bump * 0.01).rgb;
  float4 beam = tex2D(BeamColour, float2(i.uv.x, 0.5));
  float core = saturate(1.0 - abs(i.uv.x - 0.5) * 2.0);
  return float4(scene + beam.rgb * core * 1.5, core * fader * i.colour.a);
}
