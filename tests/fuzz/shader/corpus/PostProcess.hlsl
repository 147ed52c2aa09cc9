// FinalPass_PS MovieFilter_PS FinalPassNoBlurrBloom_PS DownSample_PS
// Full-screen passes drawn behind the fixed-function vertex program: each pixel gets the
// quad's texture coordinate (0, 0) top-left to (1, 1) bottom-right in TEXCOORD0.
// Every constant names its register: the blur shaders share the weights in c0..c12.

float BlurWeights[13] : register(c0);
float BlurPosH[13] : register(c13);
float BlurPosV[13] : register(c26);
float btexsize : register(c39);    // 1 / height of the blurred glow
float far_blur : register(c40);    // depth where the blurred scene has taken over
float near_blur : register(c41);   // depth where the blur starts

sampler2D Stage0 : register(s0);
sampler2D Stage1 : register(s1);
sampler2D Stage2 : register(s2);
sampler2D Stage3 : register(s3);
sampler2D Stage4 : register(s4);

// Stage 0 scene, 1 blurred glow, 2 linear depth, 3 blurred scene, 4 ambient occlusion.
float4 FinalPass_PS(float2 uv : TEXCOORD0) : COLOR0 {
  float4 scene = tex2D(Stage0, uv);
  float3 glow = tex2D(Stage1, uv).rgb;
  glow = (glow + tex2D(Stage1, uv + float2(0.0, btexsize)).rgb + tex2D(Stage1, uv - float2(0.0, btexsize)).rgb) / 3.0;
  float depth = tex2D(Stage2, uv).r;
  float3 blurred = tex2D(Stage3, uv).rgb;
  float occlusion = tex2D(Stage4, uv).r;
  float blur = saturate((depth - near_blur) / max(far_blur - near_blur, 0.001));
  float3 c = lerp(scene.rgb, blurred, blur) * occlusion + glow;
  return float4(c, 1.0);
}

// Movie frames: the picture on stage 0 as it is.
float4 MovieFilter_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(tex2D(Stage0, uv).rgb, 1.0);
}

float4 FinalPassNoBlurrBloom_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return float4(tex2D(Stage0, uv).rgb, 1.0);
}

// Drawn into a half-size target: the bilinear tap averages four texels.
float4 DownSample_PS(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(Stage0, uv);
}

// Stage 0 scene, stage 1 screen-space shadow term (white: lit).
float4 AddShadow_PS(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(Stage0, uv);
  c.rgb *= tex2D(Stage1, uv).r;
  return c;
}

float4 BrightPass(float2 uv : TEXCOORD0) : COLOR0 {
  float4 c = tex2D(Stage0, uv);
  c.rgb = saturate((c.rgb - 0.6) / 0.4);
  return c;
}

// The 13 taps in 7 fetches: the middle one alone, and each neighbouring pair of the others
// as one bilinear fetch between them at the pair's weighted middle, with the pair's weight.
#define BLUR_PAIR(A, POS, AXIS)                                                        \
  {                                                                                   \
    float w = BlurWeights[A] + BlurWeights[A + 1];                                    \
    float o = (POS[A] * BlurWeights[A] + POS[A + 1] * BlurWeights[A + 1]) / w;        \
    sum += tex2D(Stage0, uv + AXIS * o) * w;                                          \
  }

float4 HorizontalBlur(float2 uv : TEXCOORD0) : COLOR0 {
  float2 axis = float2(1.0, 0.0);
  float4 sum = tex2D(Stage0, uv + axis * BlurPosH[6]) * BlurWeights[6];
  BLUR_PAIR(0, BlurPosH, axis)
  BLUR_PAIR(2, BlurPosH, axis)
  BLUR_PAIR(4, BlurPosH, axis)
  BLUR_PAIR(7, BlurPosH, axis)
  BLUR_PAIR(9, BlurPosH, axis)
  BLUR_PAIR(11, BlurPosH, axis)
  return sum;
}

float4 VerticalBlur(float2 uv : TEXCOORD0) : COLOR0 {
  float2 axis = float2(0.0, 1.0);
  float4 sum = tex2D(Stage0, uv + axis * BlurPosV[6]) * BlurWeights[6];
  BLUR_PAIR(0, BlurPosV, axis)
  BLUR_PAIR(2, BlurPosV, axis)
  BLUR_PAIR(4, BlurPosV, axis)
  BLUR_PAIR(7, BlurPosV, axis)
  BLUR_PAIR(9, BlurPosV, axis)
  BLUR_PAIR(11, BlurPosV, axis)
  return sum;
}

// A mirror image of stage 0 (upside down).
float4 Reflection(float2 uv : TEXCOORD0) : COLOR0 {
  return tex2D(Stage0, float2(uv.x, 1.0 - uv.y));
}
