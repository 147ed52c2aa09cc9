// progressbar_PS progressbar_VS
// HUD bars (breath, gas bottle, hold button), drawn as a screen quad behind the
// fixed-function vertex program: the part left of "progress" is filled in the colour (r, g, b),
// the rest dimmed; "a" and the quad's alpha fade the whole bar.

float progress : register(c0);
float r : register(c1);
float g : register(c2);
float b : register(c3);
float a : register(c4);
float4x4 worldViewProjMatrix : register(c8);

sampler2D Bar : register(s0);

struct BarOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
};

BarOut progressbar_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  BarOut o;
  o.pos = mul(worldViewProjMatrix, float4(pos, 1.0));
  o.colour = colour;
  o.uv = uvw.xy;
  return o;
}

float4 progressbar_PS(float4 colour : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {
  float4 t = tex2D(Bar, uv);
  float filled = uv.x <= progress ? 1.0 : 0.25;
  return float4(t.rgb * float3(r, g, b) * filled, t.a * a * colour.a);
}
