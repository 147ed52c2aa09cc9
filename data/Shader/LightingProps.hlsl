// Lit props, up to 20 instances per draw; the vertex's third texture coordinate k picks the
// instance's matrix, its light for this pass (lightPos[k], lightColors[k]), its eye position
// (Viewer[k]) and its highlight (Highlighted[k]). Pass 0 adds the ambient "amb"; the later
// passes are drawn additively, one light each ("nl" is the pass number).
// Stages: 0 the extra light map (black when none), 1 the specular map, 2 the normal map,
// 3 the colour texture.

float4x4 worldViewProjMatrix[20] : register(c0);   // set transposed
float4 lightPos[20] : register(c80);               // x, y, z, radius (0: no light)
float3 lightColors[20] : register(c100);           // 0..1
float3 Viewer[20] : register(c120);
float Highlighted[20] : register(c140);
float3 ViewerNoDiff : register(c160);
float nl : register(c161);
float zfar : register(c162);
float znear : register(c163);
float FogEnd : register(c164);
float timer : register(c165);
float FogDelta : register(c166);
float FogStart : register(c167);
float amb : register(c168);
float4 FogColor : register(c169);

sampler2D ExtraMap : register(s0);
sampler2D SpecularMap : register(s1);
sampler2D NormalMap : register(s2);
sampler2D ColourMap : register(s3);

struct PropOut {
  float4 pos : POSITION;
  float4 light : COLOR0;      // diffuse light of this pass
  float4 shine : COLOR1;      // specular light of this pass
  float2 uv : TEXCOORD0;
  float4 extra : TEXCOORD1;   // x highlight, y distance from the eye
};

PropOut LightingProps_VS(float3 pos : POSITION, float3 normal : NORMAL, float3 uvw : TEXCOORD0) {
  PropOut o;
  int k = (int)clamp(uvw.z, 0.0, 19.0);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  float3 n = normalize(normal + float3(0.0, 0.0001, 0.0));
  float3 toLight = lightPos[k].xyz - pos;
  float d = length(toLight);
  float3 l = toLight / max(d, 0.0001);
  float fall = lightPos[k].w > 0.0 ? saturate(1.0 - d / lightPos[k].w) : 0.0;
  float3 toEye = normalize(Viewer[k] - pos + float3(0.0, 0.0001, 0.0));
  float3 diffuse = lightColors[k] * fall * saturate(dot(n, l));
  float spec = pow(saturate(dot(reflect(-l, n), toEye)), 12.0) * fall;
  o.light = float4(saturate(diffuse), 1.0);
  o.shine = float4(saturate(lightColors[k] * spec), 1.0);
  o.uv = uvw.xy;
  o.extra = float4(Highlighted[k], o.pos.w, 0.0, 0.0);
  return o;
}

float3 PropFog(float3 c, float distance) {
  float f = FogDelta > 0.0 ? saturate((FogEnd - distance) / FogDelta) : 1.0;
  return lerp(FogColor.rgb, c, f);
}

float4 LightingProps_PS(PropOut i) : COLOR0 {
  float4 albedo = tex2D(ColourMap, i.uv);
  float3 c = albedo.rgb * (amb + i.light.rgb) + i.shine.rgb * tex2D(SpecularMap, i.uv).r;
  c += tex2D(ExtraMap, i.uv).rgb * (nl < 0.5 ? 1.0 : 0.0);
  c += i.extra.x * float3(0.25, 0.3, 0.4) * (0.75 + 0.25 * sin(timer * 6.0));
  return float4(PropFog(c, i.extra.y), albedo.a);
}

PropOut LightingPropsJustColor_VS(float3 pos : POSITION, float4 colour : COLOR0, float3 uvw : TEXCOORD0) {
  PropOut o;
  int k = (int)clamp(uvw.z, 0.0, 19.0);
  o.pos = mul(worldViewProjMatrix[k], float4(pos, 1.0));
  o.light = colour;
  o.shine = float4(0.0, 0.0, 0.0, 1.0);
  o.uv = uvw.xy;
  o.extra = float4(Highlighted[k], o.pos.w, length(Viewer[k]), 0.0);
  return o;
}

// Unlit: the colour texture times the vertex colour, and the extra light map.
float4 LightingPropsJustColor_PS(PropOut i) : COLOR0 {
  float4 albedo = tex2D(ColourMap, i.uv);
  float3 c = albedo.rgb * i.light.rgb + tex2D(ExtraMap, i.uv).rgb + i.extra.x * float3(0.25, 0.3, 0.4);
  return float4(PropFog(c, i.extra.y), albedo.a * i.light.a);
}
