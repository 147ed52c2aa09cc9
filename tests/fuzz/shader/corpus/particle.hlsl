// particle_PS particle_VS
// Particles: the particle texture times the particle's colour. Stage 0 the particle texture:
// a volume texture (its depth runs with the particle's life) for particle_PS, a plain picture
// (one that another user of its texture slot loaded flat, as the renderer's default.tga) for
// particle2D_PS.
#include "Particle.hlslh"

sampler3D Picture : register(s0);
sampler2D FlatPicture : register(s0);

ParticleOut particle_VS(float3 pos : POSITION, float3 sizeTurnLife : NORMAL, float4 colour : COLOR0,
                        float3 uvw : TEXCOORD0) {
  return ParticleVS(pos, sizeTurnLife, colour, uvw);
}

float4 particle_PS(float4 colour : COLOR0, float3 uvw : TEXCOORD0) : COLOR0 {
  return tex3D(Picture, uvw) * colour;
}

float4 particle2D_PS(float4 colour : COLOR0, float3 uvw : TEXCOORD0) : COLOR0 {
  return tex2D(FlatPicture, uvw.xy) * colour;
}
