// Surface effect shared by Shader20.fx, Shader20NoLM.fx and Shader20FPVIEW.fx.
//
// Before including, a file defines USE_LIGHTMAP (1: the lightmap t4 lights the surface, 0: the
// vertex colour is the ambient light) and FIRST_PERSON (1: no distance fog).
//
// Vertex layout (SVertexT): POSITION, NORMAL, COLOR0, TEXCOORD0 (u, v, instance copy 0..19),
// TANGENT, BINORMAL (rooms: the lightmap's u, v).

// ---- parameters set by the renderer ----
float FogStart = 1000.0;
float FogEnd = 1000.0;
float FogDelta = 0.0;                     // FogEnd - FogStart; 0 or less: no fog
float4 FogColor = {0.0, 0.0, 0.0, 1.0};
float4x4 worldViewProj[20];               // set transposed: clip = mul(worldViewProj[k], p)
float UseLmap = 0.0;                      // lightmap factor; 0 without a lightmap
float LODDistance = 260.0;                // bump and specular fade out towards this distance
float UseTexMap = 1.0;                    // 0: the colour texture is not used
float4 lightPos[6];                       // x, y, z, radius; a radius below 0 ends the list
float3 lightColors[6];                    // 0..1 per channel
float3 Viewer = {0.0, 0.0, 0.0};          // the eye in the surface's space

texture t1;   // colour
texture t2;   // normal map
texture t3;   // specular map
texture t4;   // lightmap
texture t5;   // extra light (black when the surface has none)

// Stages 0..2 carry the surface maps, so the renderer's per-stage address modes apply.
sampler2D ColourMap : register(s0) = sampler_state { Texture = <t1>; };
sampler2D NormalMap : register(s1) = sampler_state { Texture = <t2>; };
sampler2D SpecularMap : register(s2) = sampler_state { Texture = <t3>; };
sampler2D LightMap : register(s3) = sampler_state { Texture = <t4>; };
sampler2D ExtraMap : register(s4) = sampler_state { Texture = <t5>; };

struct SurfaceIn {
  float3 pos : POSITION;
  float3 normal : NORMAL;
  float4 colour : COLOR0;
  float3 uvw : TEXCOORD0;
  float3 tangent : TANGENT;
  float2 lightmapUv : BINORMAL;
};

struct SurfaceOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float2 uv : TEXCOORD0;
  float2 lightmapUv : TEXCOORD1;
  float3 normal : TEXCOORD2;
  float4 place : TEXCOORD3;   // xyz: position in the surface's space, w: distance from the eye
  float3 tangent : TEXCOORD4;
};

SurfaceOut SurfaceVS(SurfaceIn i) {
  SurfaceOut o;
  int k = (int)clamp(i.uvw.z, 0.0, 19.0);
  o.pos = mul(worldViewProj[k], float4(i.pos, 1.0));
  o.colour = i.colour;
  o.uv = i.uvw.xy;
  o.lightmapUv = i.lightmapUv;
  o.normal = i.normal;
  o.place = float4(i.pos, o.pos.w);
  o.tangent = i.tangent;
  return o;
}

// 1 near the eye, 0 from LODDistance on: bump and specular detail fade with distance.
float Detail(float distance) {
  return saturate((LODDistance - distance) / max(LODDistance * 0.2, 0.001));
}

// The stored corner normals are those of the faces' winding in the level's own space, whose
// y axis is mirrored: they point to the back of the face. Lighting turns them round.
float3 SurfaceNormal(SurfaceOut i, bool bump) {
  float3 n = normalize(-i.normal + float3(0.0, 0.0, 0.00001));
  if (bump) {
    float3 t = i.tangent - n * dot(i.tangent, n);
    t = normalize(t + float3(0.00001, 0.0, 0.0));
    float3 b = cross(n, t);
    float3 m = tex2D(NormalMap, i.uv).xyz * 2.0 - 1.0;
    float3 bumped = normalize(m.x * t + m.y * b + m.z * n);
    n = normalize(lerp(n, bumped, Detail(i.place.w)));
  }
  return n;
}

// The dynamic lights: linear fall-off to the radius, Lambert, optional specular.
float3 DynamicLights(float3 p, float3 n, float specular) {
  float3 sum = 0.0;
  float3 toEye = normalize(Viewer - p + float3(0.0, 0.00001, 0.0));
  for (int i = 0; i < 6; i++) {
    if (lightPos[i].w < 0.0) break;
    float3 toLight = lightPos[i].xyz - p;
    float d = length(toLight);
    float3 l = toLight / max(d, 0.0001);
    float fall = saturate(1.0 - d / max(lightPos[i].w, 0.0001));
    float lambert = saturate(dot(n, l));
    float3 light = lightColors[i] * fall * lambert;
    if (specular > 0.0) {
      float3 r = reflect(-l, n);
      light += lightColors[i] * fall * specular * pow(saturate(dot(r, toEye)), 16.0);
    }
    sum += light;
  }
  return sum;
}

float3 Fog(float3 colour, float distance) {
#if FIRST_PERSON
  return colour;
#else
  float f = FogDelta > 0.0 ? saturate((FogEnd - distance) / FogDelta) : 1.0;
  return lerp(FogColor.rgb, colour, f);
#endif
}

float4 Shade(SurfaceOut i, bool bump, bool spec) {
  float4 albedo = UseTexMap > 0.5 ? tex2D(ColourMap, i.uv) : float4(1.0, 1.0, 1.0, 1.0);
  float3 n = SurfaceNormal(i, bump);
  float specular = spec ? tex2D(SpecularMap, i.uv).r * Detail(i.place.w) : 0.0;
  float3 dynamic = DynamicLights(i.place.xyz, n, specular);
#if USE_LIGHTMAP
  float3 light = tex2D(LightMap, i.lightmapUv).rgb * UseLmap + dynamic;
  float3 colour = albedo.rgb * i.colour.rgb * light;
#else
  float3 colour = albedo.rgb * (i.colour.rgb + dynamic);
#endif
  colour += tex2D(ExtraMap, i.uv).rgb;
  return float4(Fog(colour, i.place.w), albedo.a * i.colour.a);
}

// Flat colour ("f_" surfaces such as lamp panels): the colour texture at full brightness, no
// lightmap and no lights.
float4 ColourOnlyPS(SurfaceOut i) : COLOR0 {
  float4 albedo = UseTexMap > 0.5 ? tex2D(ColourMap, i.uv) : float4(1.0, 1.0, 1.0, 1.0);
  float4 c = albedo * i.colour;
  return float4(Fog(c.rgb, i.place.w), c.a);
}
float4 BumpPS(SurfaceOut i) : COLOR0 { return Shade(i, true, false); }
float4 SpecPS(SurfaceOut i) : COLOR0 { return Shade(i, false, true); }
float4 BumpSpecPS(SurfaceOut i) : COLOR0 { return Shade(i, true, true); }
float4 PlainPS(SurfaceOut i) : COLOR0 { return Shade(i, false, false); }

technique colorOnly {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 ColourOnlyPS(); }
}
technique Bump {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 BumpPS(); }
}
technique Spec {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 SpecPS(); }
}
technique BumpSpec {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 BumpSpecPS(); }
}
technique NoBumpNoSpec {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 PlainPS(); }
}
technique LmapOnly {
  pass P0 { VertexShader = compile vs_2_0 SurfaceVS(); PixelShader = compile ps_2_0 PlainPS(); }
}
