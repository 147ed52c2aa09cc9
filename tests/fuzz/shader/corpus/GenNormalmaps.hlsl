// GenNormalMap_PS GenNormalMap_VS
// Eye-space normals of animated meshes into the normal buffer (0.5 + 0.5 n), for the
// ambient-occlusion pass. rotationMatrix holds each instance's rotation (set transposed).

float4x4 worldViewProjMatrix[20] : register(c0);
float4x4 rotationMatrix[20] : register(c80);

struct NormalOut {
  float4 pos : POSITION;
  float3 normal : TEXCOORD0;
};

NormalOut GenNormalMap_VS(float3 pos : POSITION, float3 normal : NORMAL, float3 uvw : TEXCOORD0) {
  NormalOut o;
  int k = (int)clamp(uvw.z, 0.0, 19.0);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  o.normal = mul((float3x3)rotationMatrix[k], normal);
  return o;
}

float4 GenNormalMap_PS(float3 normal : TEXCOORD0) : COLOR0 {
  float3 n = normalize(normal + float3(0.0, 0.0, 0.00001));
  return float4(n * 0.5 + 0.5, 1.0);
}
