// Matrix and vector helpers with the D3DX conventions: 4x4 float matrices stored row by row,
// row vectors (v' = v x M, so A x B applies A first), left-handed unless named RH, angles in
// radians. The matrix stack is D3DX's: the plain operations multiply the top on the right
// (applied after what is there), the *Local ones on the left (applied first). Nothing here
// needs the device.
#pragma once
#include <vector>

struct GfxMatrix {
  float m[4][4];
  const float* data() const { return &m[0][0]; }  // 16 floats, row by row (for GfxSetTransform)
  float* data() { return &m[0][0]; }
};
struct GfxVec3 {
  float x, y, z;
};
struct GfxVec4 {
  float x, y, z, w;
};

GfxMatrix GfxMatrixIdentity();
// a x b.
GfxMatrix GfxMatrixMultiply(const GfxMatrix& a, const GfxMatrix& b);
GfxMatrix GfxMatrixTranspose(const GfxMatrix& a);
// False (and *out the identity) when a is singular.
bool GfxMatrixInverse(const GfxMatrix& a, GfxMatrix* out);
GfxMatrix GfxMatrixTranslation(float x, float y, float z);
GfxMatrix GfxMatrixScaling(float x, float y, float z);
GfxMatrix GfxMatrixRotationX(float angle);
GfxMatrix GfxMatrixRotationY(float angle);
GfxMatrix GfxMatrixRotationZ(float angle);
// About an axis through the origin (normalised here).
GfxMatrix GfxMatrixRotationAxis(const GfxVec3& axis, float angle);
// Rows (xs,0,0,0), (0,ys,0,0), (0,0,f/(f-n),1), (0,0,-nf/(f-n),0); ys = cot(fovY/2), xs = ys/aspect.
GfxMatrix GfxMatrixPerspectiveFovLH(float fovY, float aspect, float zn, float zf);
GfxMatrix GfxMatrixOrthoLH(float w, float h, float zn, float zf);
GfxMatrix GfxMatrixOrthoRH(float w, float h, float zn, float zf);
GfxMatrix GfxMatrixOrthoOffCenterLH(float l, float r, float b, float t, float zn, float zf);
GfxMatrix GfxMatrixLookAtLH(const GfxVec3& eye, const GfxVec3& at, const GfxVec3& up);

GfxVec3 GfxVec3Normalize(const GfxVec3& v);  // the zero vector stays zero
GfxVec4 GfxVec4Normalize(const GfxVec4& v);
GfxVec3 GfxVec3Cross(const GfxVec3& a, const GfxVec3& b);
float GfxVec3Dot(const GfxVec3& a, const GfxVec3& b);
// (v, 1) x m, divided by the resulting w.
GfxVec3 GfxVec3TransformCoord(const GfxVec3& v, const GfxMatrix& m);
// (v, 1) x m.
GfxVec4 GfxVec3Transform(const GfxVec3& v, const GfxMatrix& m);

// ID3DXMatrixStack. Starts with one entry, the identity.
class GfxMatrixStack {
public:
  GfxMatrixStack();
  void Push();          // duplicates the top
  bool Pop();           // false (nothing changes) when only one entry is left
  void LoadIdentity();
  void LoadMatrix(const GfxMatrix& m);
  void MultMatrix(const GfxMatrix& m);       // top := top x m
  void MultMatrixLocal(const GfxMatrix& m);  // top := m x top
  void Translate(float x, float y, float z);
  void TranslateLocal(float x, float y, float z);
  void Scale(float x, float y, float z);
  void ScaleLocal(float x, float y, float z);
  void RotateAxis(const GfxVec3& axis, float angle);
  void RotateAxisLocal(const GfxVec3& axis, float angle);
  const GfxMatrix& GetTop() const { return m_Stack.back(); }

private:
  std::vector<GfxMatrix> m_Stack;
};
