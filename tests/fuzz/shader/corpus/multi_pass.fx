// Four passes over one text: each pass its own entry points.
float4x4 worldViewProj : register(c0);
float4 tint[4] : register(c8);
sampler2D ColourMap : register(s0) = sampler_state { MinFilter = Linear; MagFilter = Linear; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut VS0(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(p, worldViewProj) * 1.0; o.uv = uv; return o; }
float4 PS0(VOut i) : COLOR0 { return tex2D(ColourMap, i.uv) * tint[0]; }
VOut VS1(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(p, worldViewProj) * 2.0; o.uv = uv; return o; }
float4 PS1(VOut i) : COLOR0 { return tex2D(ColourMap, i.uv) * tint[1]; }
VOut VS2(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(p, worldViewProj) * 3.0; o.uv = uv; return o; }
float4 PS2(VOut i) : COLOR0 { return tex2D(ColourMap, i.uv) * tint[2]; }
VOut VS3(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(p, worldViewProj) * 4.0; o.uv = uv; return o; }
float4 PS3(VOut i) : COLOR0 { return tex2D(ColourMap, i.uv) * tint[3]; }
technique Layers {
  pass P0 { AlphaBlendEnable = true; VertexShader = compile vs_2_0 VS0(); PixelShader = compile ps_2_0 PS0(); }
  pass P1 { AlphaBlendEnable = true; VertexShader = compile vs_2_0 VS1(); PixelShader = compile ps_2_0 PS1(); }
  pass P2 { AlphaBlendEnable = true; VertexShader = compile vs_2_0 VS2(); PixelShader = compile ps_2_0 PS2(); }
  pass P3 { AlphaBlendEnable = true; VertexShader = compile vs_2_0 VS3(); PixelShader = compile ps_2_0 PS3(); }
}
