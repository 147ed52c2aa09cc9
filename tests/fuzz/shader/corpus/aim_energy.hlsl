// aim_energy_PS aim_energy_VS
// The crosshair's charge ring, drawn as a screen quad behind the fixed-function vertex
// program. The picture holds three arcs about its centre: the left one shows level_l, the
// right one level_r and the short one below level_m. Each pixel takes the level of the arc
// its angle about the centre belongs to, so no arc lights its neighbour's end.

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
  // Radians, v growing downwards: below is +1.57, right 0, left +-3.14. The borders lie in
  // the gaps between the arcs: 1.125 (right / below), 1.95 (below / left), -1.58 (the top).
  float angle = atan2(uv.y - 0.5, uv.x - 0.5);
  float level = level_l;
  if (angle > 1.125 && angle < 1.95) level = level_m;
  else if (angle > -1.58 && angle <= 1.125) level = level_r;
  c.a *= saturate(level);
  return c;
}
