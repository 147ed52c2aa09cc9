// RenderShadowMap_PS RenderShadowMap_VS Shadowed_PS Shadowed_VS
// Shadows of animated meshes, up to 20 instances per draw (the vertex's third texture
// coordinate picks the instance).
//  RenderShadowMap: the light's depth into the shadow map (g_mViewProj set plainly: light
//    space = mul(position, g_mViewProj[k])).
//  Shadowed: the screen-space shadow term (white: lit) by comparing with the shadow map
//    (g_mViewProj set transposed; g_mShadowMap maps a position to shadow-map texture space).
//  JustWhite: white into the shadow term (the object stage). Glow: colour times glow map;
//    GlowNone: the black of a surface without a glow map.

float4x4 g_mViewProj[20] : register(c0);
float4x4 g_mShadowMap : register(c80);
float4x4 g_mShadowMap2 : register(c84);
float zfar : register(c88);
float znear : register(c89);
float4 g_vLightDir : register(c90);
float4 g_vLightColor : register(c91);
float4 g_vAmbient : register(c92);
float g_sfactor : register(c93);        // 1 or -1: the sense of y of the positions drawn
float g_fShadowMapSize : register(c94); // texels

sampler2D Stage0 : register(s0);
sampler2D Stage1 : register(s1);

int InstanceOf(float3 uvw) {
  return (int)clamp(uvw.z, 0.0, 19.0);
}

struct DepthOut {
  float4 pos : POSITION;
  float depth : TEXCOORD0;
};

DepthOut RenderShadowMap_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  DepthOut o;
  o.pos = mul(float4(pos, 1.0), g_mViewProj[InstanceOf(uvw)]);
  o.depth = o.pos.z / o.pos.w;
  return o;
}

float4 RenderShadowMap_PS(float depth : TEXCOORD0) : COLOR0 {
  return float4(depth, depth, depth, 1.0);
}

struct ShadowOut {
  float4 pos : POSITION;
  float4 light : TEXCOORD0;   // shadow-map texture coordinate, depth, w
};

ShadowOut Shadowed_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  ShadowOut o;
  o.pos = mul(g_mViewProj[InstanceOf(uvw)], float4(pos, 1.0));
  o.light = mul(float4(pos.x, pos.y * g_sfactor, pos.z, 1.0), g_mShadowMap);
  return o;
}

float4 Shadowed_PS(float4 light : TEXCOORD0) : COLOR0 {
  float2 uv = light.xy / light.w;
  float depth = light.z / light.w - 0.002;
  float texel = 1.0 / max(g_fShadowMapSize, 1.0);
  float lit = 0.0;
  lit += depth <= tex2D(Stage0, uv).r ? 1.0 : 0.0;
  lit += depth <= tex2D(Stage0, uv + float2(texel, 0.0)).r ? 1.0 : 0.0;
  lit += depth <= tex2D(Stage0, uv + float2(0.0, texel)).r ? 1.0 : 0.0;
  lit += depth <= tex2D(Stage0, uv + float2(texel, texel)).r ? 1.0 : 0.0;
  float shade = lerp(0.55, 1.0, lit * 0.25);
  return float4(shade, shade, shade, 1.0);
}

struct PlainOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

PlainOut JustWhite_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  PlainOut o;
  o.pos = mul(g_mViewProj[InstanceOf(uvw)], float4(pos, 1.0));
  o.uv = uvw.xy;
  return o;
}

float4 JustWhite_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(tex2D(Stage0, uv).rgb, 1.0);
}

PlainOut Glow_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  return JustWhite_VS(pos, uvw);
}

// Stage 0 the colour texture, stage 1 the glow map (black: no glow).
float4 Glow_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(tex2D(Stage0, uv).rgb * tex2D(Stage1, uv).rgb, 1.0);
}

// Glow_PS of a surface without a glow map (black), without its texture reads.
float4 GlowNone_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(0.0, 0.0, 0.0, 1.0);
}
