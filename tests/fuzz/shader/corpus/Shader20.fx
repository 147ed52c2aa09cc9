// The main surface effect: lightmapped level surfaces (ps_2_0).
#define USE_LIGHTMAP 1
#define FIRST_PERSON 0
#include "SurfaceCommon.fxh"

// Alpha-tested instances of a mesh: the colour texture's alpha doubled.
float4 AlphaBoostPS(SurfaceOut i) : COLOR0 {
  float4 c = tex2D(ColourMap, i.uv) * i.colour;
  return float4(Fog(c.rgb, i.place.w), saturate(c.a * 2.0));
}

technique AlphaBoost {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 AlphaBoostPS(); }
}
