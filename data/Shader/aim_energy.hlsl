// The crosshair's charge display, drawn as a screen quad behind the fixed-function vertex
// program: the left, middle and right thirds of the picture show the three charge levels.

float level_r : register(c0);
float level_l : register(c1);
float level_m : register(c2);
float4x4 worldViewProjMatrix : register(c4);

sampler2D Picture : register(s0);

struct AimOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

AimOut aim_energy_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  AimOut o;
  o.pos = mul(worldViewProjMatrix, float4(pos, 1.0));
  o.colour = colour;
  o.uv = uvw.xy;
  return o;
}

float4 aim_energy_PS(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(Picture, uv) * colour;
  float level = uv.x < 0.3333 ? level_l : (uv.x > 0.6667 ? level_r : level_m);
  c.a *= saturate(level);
  return c;
}
