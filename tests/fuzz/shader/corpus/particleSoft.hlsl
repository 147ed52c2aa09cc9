// particleSoft_PS particleSoft_VS
// Soft particles: as particle.hlsl, faded where the particle comes close to the scene behind
// it. Stage 0 the particle texture (a volume texture for particleSoft_PS, a plain picture for
// particleSoft2D_PS), stage 1 the linear depth of the scene.
#include "Particle.hlslh"

sampler3D Picture : register(s0);
sampler2D FlatPicture : register(s0);
sampler2D SceneDepth : register(s1);

ParticleOut particleSoft_VS(float3 pos : POSITION, float3 sizeTurnLife : NORMAL, float4 colour : COLOR0,
                            float3 uvw : TEXCOORD0) {
  return ParticleVS(pos, sizeTurnLife, colour, uvw);
}

// The particle's alpha faded by its distance to the scene behind it.
float4 SoftFade(ParticleOut i, float4 c) {
  float2 uv = float2(i.screen.x / i.screen.w * 0.5 + 0.5, 0.5 - i.screen.y / i.screen.w * 0.5);
  float scene = tex2D(SceneDepth, uv).r;
  c.a *= saturate((scene - i.depth) * 60.0);
  return c;
}

float4 particleSoft_PS(ParticleOut i) : COLOR0 {
  return SoftFade(i, tex3D(Picture, i.uvw) * i.colour);
}

float4 particleSoft2D_PS(ParticleOut i) : COLOR0 {
  return SoftFade(i, tex2D(FlatPicture, i.uvw.xy) * i.colour);
}
