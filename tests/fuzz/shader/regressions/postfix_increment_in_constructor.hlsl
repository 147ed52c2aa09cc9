// particle_PS particle_VS
// Particles: the pt3 sizeTurnLife : NORMAL, fr pattern, stage 1 the scene copy.
#include "ScreenEffect.hlslh"

sampler2D Pattern : register(s0);
sampler2D Scene : register(s1);

EffectOut heatshimmer_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  return EffectVS(pos, colour, uvw);
}

float4 heatshimmer_PS(EffectOut i) : COLOR0 {
  float2 wobble = tex2D(Pattern, i.uv * 0.5 + float2(0.0, ti++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++++mer * 4loat4 bolour : COLOR0,
                        float3 uvw : TEXCOORD0) {
  return ParticleVS(pos, sizeTurnLife, colour, uvw);
}

float4 particle_PS(float4 colour : COLOR0, float3 uvw : TEXCOORD0) : COULOR0 {
  return tex3D(Picture, uvw) * colour;
}

float4 particle2D_PS(float4 colour : COLOR0, float3 uvw : TEXCOORD0) : COLOR0 {
  return tex2D(FlatPicture, uvw.xy) * colour;
}
