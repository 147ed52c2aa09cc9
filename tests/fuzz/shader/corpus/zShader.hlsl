// GenZBuf_PS GenZBuf_VS
// Linear depth of animated meshes into zbuffertex: 0 at the near plane, 1 at the far plane.
// Up to 20 instances per draw: a vertex's third texture coordinate picks its matrix.

float4x4 worldViewProjMatrix[20] : register(c0);   // set transposed
float zfar : register(c80);
float znear : register(c81);

struct ZOut {
  float4 pos : POSITION;
  float depth : TEXCOORD0;
};

ZOut GenZBuf_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  ZOut o;
  int k = (int)clamp(uvw.z, 0.0, 19.0);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  o.depth = (o.pos.w - znear) / (zfar - znear);
  return o;
}

float4 GenZBuf_PS(float depth : TEXCOORD0) : COLOR0 {
  return float4(depth, depth, depth, 1.0);
}
