// LightingProps_PS LightingProps_VS LightingPropsJustColor_PS LightingPropsJustColor_VS
// Lit props, up to 20 instances per draw. The vertex's third texture coordinate k is the copy
// number of the instanced buffer: it picks instance k's matrix, its light of this pass
// (lightPos[k], lightColors[k]), its eye (Viewer[k]) and its highlight (Highlighted[k]).
// Pass 0 ("nl" 0) adds the ambient "amb", the glow map and the highlight; the passes after it
// are drawn additively (ONE / ONE), one further light each.
//
// Lights and eyes are given in the instance's frame in world units; "ModelScale" (the model's
// units per world unit times its scale) brings the vertices into them. A light is given as the
// offset from the light to the instance, so it lies at -lightPos[k].xyz; the eye is given with
// x and z turned over, so it lies at (-x, y, -z) of Viewer[k].
// Distance fog is the device's, applied after the pixel shader.
//
// Stages: 0 the glow map (black when none and after pass 0), 1 the specular map, 2 the normal
// map, 3 the colour texture.

// Vertex constants.
float4x4 worldViewProjMatrix[20] : register(c0);   // set transposed
float4 lightPos[20] : register(c80);               // x, y, z, radius (0 or less: no light)
float3 lightColors[20] : register(c100);           // 0..1
float3 Viewer[20] : register(c120);
float Highlighted[20] : register(c140);
float3 ViewerNoDiff : register(c160);
float nl : register(c161);                         // the light pass
float zfar : register(c162);
float znear : register(c163);
float ModelScale : register(c164);

// Pixel constants.
float timer : register(c170);
float FogEnd : register(c171);                     // also a vertex constant; the device fogs
float FogDelta : register(c172);
float FogStart : register(c173);
float amb : register(c174);
float4 FogColor : register(c175);

sampler2D GlowMap : register(s0);
sampler2D SpecularMap : register(s1);
sampler2D NormalMap : register(s2);
sampler2D ColourMap : register(s3);

struct PropOut {
  float4 pos : POSITION;
  float4 light : COLOR0;      // diffuse light of this pass
  float4 shine : COLOR1;      // specular light of this pass
  float2 uv : TEXCOORD0;
  float4 extra : TEXCOORD1;   // x highlight (pass 0 only), y 1 in pass 0
};

int InstanceOf(float3 uvw) {
  return (int)clamp(uvw.z, 0.0, 19.0);
}

PropOut LightingProps_VS(float3 pos : POSITION, float3 normal : NORMAL, float3 uvw : TEXCOORD0) {
  PropOut o;
  int k = InstanceOf(uvw);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  float3 p = pos * ModelScale;
  float3 n = normalize(normal + float3(0.0, 0.0001, 0.0));
  float3 toLight = -lightPos[k].xyz - p;
  float d = length(toLight);
  float3 l = toLight / max(d, 0.0001);
  float fall = lightPos[k].w > 0.0 ? saturate(1.0 - d / lightPos[k].w) : 0.0;
  float3 eye = float3(-Viewer[k].x, Viewer[k].y, -Viewer[k].z);
  float3 toEye = normalize(eye - p + float3(0.0, 0.0001, 0.0));
  float facing = saturate(dot(n, l));
  float3 diffuse = lightColors[k] * fall * facing;
  float spec = facing > 0.0 ? pow(saturate(dot(reflect(-l, n), toEye)), 12.0) * fall : 0.0;
  o.light = float4(saturate(diffuse), 1.0);
  o.shine = float4(saturate(lightColors[k] * spec), 1.0);
  o.uv = uvw.xy;
  float first = nl < 0.5 ? 1.0 : 0.0;
  o.extra = float4(Highlighted[k] * first, first, 0.0, 0.0);
  return o;
}

float4 LightingProps_PS(PropOut i) : COLOR0 {
  float4 albedo = tex2D(ColourMap, i.uv);
  float3 c = albedo.rgb * (amb + i.light.rgb) + i.shine.rgb * tex2D(SpecularMap, i.uv).r;
  c += tex2D(GlowMap, i.uv).rgb;
  c += i.extra.x * float3(0.25, 0.3, 0.4) * (0.75 + 0.25 * sin(timer * 6.0));
  return float4(c, albedo.a);
}

PropOut LightingPropsJustColor_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  PropOut o;
  int k = InstanceOf(uvw);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  o.light = colour;
  o.shine = float4(0.0, 0.0, 0.0, 1.0);
  o.uv = uvw.xy;
  o.extra = float4(Highlighted[k], 1.0, 0.0, 0.0);
  return o;
}

// Unlit: the colour texture times the vertex colour, the glow map and the highlight.
float4 LightingPropsJustColor_PS(PropOut i) : COLOR0 {
  float4 albedo = tex2D(ColourMap, i.uv);
  float3 c = albedo.rgb * i.light.rgb + tex2D(GlowMap, i.uv).rgb + i.extra.x * float3(0.25, 0.3, 0.4);
  return float4(c, albedo.a * i.light.a);
}
