// watertoxic_PS watertoxic_VS
// Toxic water: the scene below refracted by moving caustic normals, tinted green.
// Stage 0 the caustics normal volume, stage 1 the scene copy, stage 2 the colour texture.
#include "Instanced.hlslh"

float4 screendata : register(c80);
float zfar : register(c81);
float znear : register(c82);
float timer : register(c83);
float fader : register(c84);

sampler3D CausticNormals : register(s0);
sampler2D Scene : register(s1);
sampler2D Colour : register(s2);

struct WaterOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
  float4 screen : TEXCOORD1;
  float depth : TEXCOORD2;
};

WaterOut watertoxic_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  WaterOut o;
  o.pos = InstancePosition(pos, uvw);
  o.uv = uvw.xy;
  o.screen = o.pos;
  o.depth = (o.pos.w - znear) / max(zfar - znear, 0.001);
  return o;
}

float4 watertoxic_PS(WaterOut i) : COLOR0 {
  float2 n = tex3D(CausticNormals, float3(i.uv * 2.0, timer * 2.0)).rg * 2.0 - 1.0;
  float3 below = tex2D(Scene, ScreenUv(i.screen) + n * 0.02 * fader + screendata.zw * 0.5).rgb;
  float4 surface = tex2D(Colour, i.uv + n * 0.05);
  float3 toxic = float3(0.35, 0.85, 0.2);
  float3 c = lerp(below * toxic, surface.rgb, 0.3) + saturate(n.x * n.y) * 0.2;
  return float4(c, 1.0);
}
