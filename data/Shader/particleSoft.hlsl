// Soft particles: as particle.hlsl, faded where the particle comes close to the scene behind
// it. Stage 0 the particle texture, stage 1 the linear depth of the scene.
#include "Particle.hlslh"

sampler3D Picture : register(s0);
sampler2D SceneDepth : register(s1);

ParticleOut particleSoft_VS(float3 pos : POSITION, float3 sizeTurnLife : NORMAL, float4 colour : COLOR0,
                            float3 uvw : TEXCOORD0) {
  return ParticleVS(pos, sizeTurnLife, colour, uvw);
}

float4 particleSoft_PS(ParticleOut i) : COLOR0 {
  float2 uv = float2(i.screen.x / i.screen.w * 0.5 + 0.5, 0.5 - i.screen.y / i.screen.w * 0.5);
  float scene = tex2D(SceneDepth, uv).r;
  float fade = saturate((scene - i.depth) * 60.0);
  float4 c = tex3D(Picture, i.uvw) * i.colour;
  c.a *= fade;
  return c;
}
