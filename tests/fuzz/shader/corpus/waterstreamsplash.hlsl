// waterstreamsplash_PS waterstreamsplash_VS
// Rings on a water surface (blended). Stage 0 the bump picture, stage 1 the scene copy,
// stage 2 the splash picture; the vertex alpha fades each ring.
#include "ScreenEffect.hlslh"

sampler2D Bump : register(s0);
sampler2D Scene : register(s1);
sampler2D Splash : register(s2);

EffectOut waterstreamsplash_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 waterstreamsplash_PS(EffectOut i) : COLOR0 {
  float4 splash = tex2D(Splash, i.uv);
  float2 bump = (tex2D(Bump, i.uv).rg * 2.0 - 1.0) * splash.a;
  float3 scene = tex2D(Scene, ScreenUv(i.screen) + bump * 0.03 * fader).rgb;
  return float4(scene + splash.rgb * 0.2, splash.a * i.colour.a);
}
