// glas_PS glas_VS
// Glass: the scene behind refracted through the surface's normal map and tinted by its colour
// texture. Stage 0 the normal map, stage 1 the scene copy, stage 2 the colour texture.
#include "Instanced.hlslh"

float4 screendata : register(c80);
float zfar : register(c81);
float znear : register(c82);
float timer : register(c83);
float fader : register(c84);

sampler2D NormalMap : register(s0);
sampler2D Scene : register(s1);
sampler2D Colour : register(s2);

struct GlassOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float4 screen : TEXCOORD1;
};

GlassOut glas_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  GlassOut o;
  o.pos = InstancePosition(pos, uvw);
  o.uv = uvw.xy;
  o.screen = o.pos;
  return o;
}

float4 glas_PS(GlassOut i) : COLOR0 {
  float2 bend = (tex2D(NormalMap, i.uv).rg * 2.0 - 1.0) * 0.03 * fader;
  float3 behind = tex2D(Scene, ScreenUv(i.screen) + bend + screendata.zw * 0.5).rgb;
  float4 tint = tex2D(Colour, i.uv);
  return float4(lerp(behind, tint.rgb, tint.a * 0.35), 1.0);
}
