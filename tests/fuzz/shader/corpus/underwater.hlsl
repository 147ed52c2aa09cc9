// underwater_PS underwater_VS
// The picture seen from below the water surface: wobbling and tinted. Drawn as a full-screen
// quad behind the fixed-function vertex program. Stage 0 the caustics normal volume (wrapped),
// stage 1 the scene copy.

float timer : register(c0);
float fader : register(c1);
float4x4 worldViewProjMatrix : register(c4);

sampler3D CausticNormals : register(s0);
sampler2D Scene : register(s1);

struct UnderOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

UnderOut underwater_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  UnderOut o;
  o.pos = mul(worldViewProjMatrix, float4(pos, 1.0));
  o.uv = uvw.xy;
  return o;
}

float4 underwater_PS(float2 uv : TEXCOORD0) : COLOR0 {
  float2 n = tex3D(CausticNormals, float3(uv * 3.0, timer * 0.05)).rg * 2.0 - 1.0;
  float3 c = tex2D(Scene, uv + n * 0.008 * fader).rgb;
  return float4(c * float3(0.55, 0.8, 0.75), 1.0);
}
