// AOPass_PS AOPass_VS
// Screen-space ambient occlusion into the AO buffer (1: open, darker: occluded), drawn as a
// full-screen quad. Stage 0 noise (wrapped), stage 1 the linear depth, stage 2 the normals.
// pSphere holds 16 sample offsets; eight of them are used, which keeps to ps_2_0's budget.

float4x4 worldViewProjMatrix : register(c0);   // set transposed
float3 pSphere[16] : register(c4);

sampler2D Noise : register(s0);
sampler2D Depth : register(s1);
sampler2D Normals : register(s2);

struct AoOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

AoOut AOPass_VS(float3 pos : POSITION, float3 uvw : TEXCOORD0) {
  AoOut o;
  o.pos = mul(worldViewProjMatrix, float4(pos, 1.0));
  o.uv = uvw.xy;
  return o;
}

float4 AOPass_PS(float2 uv : TEXCOORD0) : COLOR0 {
  float depth = tex2D(Depth, uv).r;
  float3 n = tex2D(Normals, uv).xyz * 2.0 - 1.0;
  float3 turn = normalize(tex2D(Noise, uv * 24.0).xyz * 2.0 - 1.0 + float3(0.0, 0.0, 0.0001));
  float radius = 0.025 / max(depth * 8.0, 0.5);
  float occlusion = 0.0;
  for (int i = 0; i < 8; i++) {
    float3 ray = reflect(pSphere[i * 2], turn) * radius;
    ray *= sign(dot(ray, n) + 0.0001);
    float diff = depth - tex2D(Depth, uv + ray.xy).r;
    occlusion += step(0.0008, diff) * (1.0 - smoothstep(0.0008, 0.03, diff));
  }
  float open = 1.0 - occlusion / 8.0;
  return float4(open, open, open, 1.0);
}
