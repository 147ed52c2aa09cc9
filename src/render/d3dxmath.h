// Matrix and vector helpers in the conventions the renderer, the shaders and the physics
// rotations rely on: row vectors (v' = v x M), left-handed unless a name says RH, angles in
// radians. A matrix is 16 floats stored row by row (m[row][column]); the translation sits in
// the fourth row. Nothing here needs a device, so the physics thread may use it too (each
// routine is pure; a matrix stack belongs to one thread at a time).
//
// Every routine that writes through `out` may be given an `out` that is also an input, and
// returns `out` so calls can be chained.
#pragma once
#include <vector>

struct D3DXVECTOR3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  D3DXVECTOR3() = default;
  D3DXVECTOR3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct D3DXVECTOR4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
  D3DXVECTOR4() = default;
  D3DXVECTOR4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

// The plane a*x + b*y + c*z + d = 0.
struct D3DXPLANE {
  float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
};

struct D3DXMATRIX {
  float m[4][4] = {};
  D3DXMATRIX() = default;
  D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
             float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44);
  float& operator()(int row, int column) { return m[row][column]; }
  float operator()(int row, int column) const { return m[row][column]; }
  // The 16 floats row by row, as the shader constant setters and the device take them.
  float* Floats() { return &m[0][0]; }
  const float* Floats() const { return &m[0][0]; }
  // this x other (this applied first).
  D3DXMATRIX operator*(const D3DXMATRIX& other) const;
  bool operator==(const D3DXMATRIX& other) const;
};

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out);
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m);
// out = a x b: a vertex is transformed by a first, then by b.
D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m);
// The inverse of m, and its determinant in *determinant when given. A matrix whose
// determinant is 0 has no inverse: the result is null and out is left unchanged.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m);
float D3DXMatrixDeterminant(const D3DXMATRIX* m);

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z);
D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz);
// Rotations by `angle` radians, clockwise when looking along the axis towards the origin
// (the left-handed sense): X rows (1,0,0), (0,c,s), (0,-s,c); Y (c,0,-s), (0,1,0), (s,0,c);
// Z (c,s,0), (-s,c,0), (0,0,1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle);
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle);
// Rotation about an axis through the origin, in the same sense as the three above. The axis
// is normalised first.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle);
// Roll about z first, then pitch about x, then yaw about y: Rz(roll) x Rx(pitch) x Ry(yaw).
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll);

// View matrix of a camera at eye looking at `at`: z = norm(at - eye), x = norm(up x z),
// y = z x x; the upper 3 x 3 holds x, y, z as its columns, the last row is
// (-x.eye, -y.eye, -z.eye, 1).
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up);
// Perspective projection: fovY in radians, aspect = width / height. Depth maps near -> 0,
// far -> 1. Rows (xs,0,0,0), (0,ys,0,0), (0,0,f/(f-n),1), (0,0,-n f/(f-n),0) with
// ys = cot(fovY/2), xs = ys / aspect.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf);
// Orthographic projections of a w x h box centred on the axis; depth near -> 0, far -> 1.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float w, float h, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* out, float w, float h, float zn, float zf);
// The same for the box left..right, bottom..top.
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom,
                                       float top, float zn, float zf);
D3DXMATRIX* D3DXMatrixOrthoOffCenterRH(D3DXMATRIX* out, float left, float right, float bottom,
                                       float top, float zn, float zf);

// ---- Vectors ----

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
float D3DXVec3Length(const D3DXVECTOR3* v);
float D3DXVec3LengthSq(const D3DXVECTOR3* v);
// v scaled to length 1; a zero vector gives the zero vector.
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v);
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b);
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s);
// (x, y, z, 1) x m.
D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 1) x m, divided by its w (a point through a projection).
D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);
// (x, y, z, 0) x m: a direction, untouched by the translation.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m);

float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b);
float D3DXVec4Length(const D3DXVECTOR4* v);
// All four components scaled to length 1 (a light direction with w = 0 stays a direction);
// a zero vector gives the zero vector.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v);
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m);

// ---- Planes ----

// The plane through three points, its normal norm((p2 - p1) x (p3 - p1)) and d = -normal.p1.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                               const D3DXVECTOR3* p3);
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal);
// a x + b y + c z + d: the signed distance of the point when the normal has unit length.
float D3DXPlaneDotCoord(const D3DXPLANE* plane, const D3DXVECTOR3* point);
// The plane scaled so that its normal has unit length (a zero normal gives all zeros).
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* plane);

// ---- Matrix stack ----

// A stack of matrices whose top is the current transform. It starts with one entry, the
// identity. The "world" operations multiply the top on the right (the new transform is
// applied after what is there); the "Local" ones multiply on the left (applied first).
// Results: 0 success, -1 failure (Pop of the last entry).
class ID3DXMatrixStack {
public:
  ID3DXMatrixStack();
  ID3DXMatrixStack(const ID3DXMatrixStack&) = delete;
  ID3DXMatrixStack& operator=(const ID3DXMatrixStack&) = delete;

  // Deletes a stack made by D3DXCreateMatrixStack; returns 0.
  unsigned long Release();

  // Pushes a copy of the top.
  int Push();
  // Removes the top; the last entry is never removed (-1).
  int Pop();
  int LoadIdentity();
  int LoadMatrix(const D3DXMATRIX* m);
  // top = top x m
  int MultMatrix(const D3DXMATRIX* m);
  // top = m x top
  int MultMatrixLocal(const D3DXMATRIX* m);
  // top = top x R(axis, angle radians)
  int RotateAxis(const D3DXVECTOR3* axis, float angle);
  int RotateAxisLocal(const D3DXVECTOR3* axis, float angle);
  int RotateYawPitchRoll(float yaw, float pitch, float roll);
  int RotateYawPitchRollLocal(float yaw, float pitch, float roll);
  int Scale(float x, float y, float z);
  int ScaleLocal(float x, float y, float z);
  int Translate(float x, float y, float z);
  int TranslateLocal(float x, float y, float z);
  // The current top; valid until the next Push or Pop.
  D3DXMATRIX* GetTop();
  // Entries on the stack (1 after creation).
  int Depth() const { return static_cast<int>(m_Entries.size()); }

private:
  std::vector<D3DXMATRIX> m_Entries;
};

// Makes a stack holding the identity; flags must be 0. 0 success (*stack owned by the
// caller, freed with Release), -1 on a null argument.
int D3DXCreateMatrixStack(unsigned flags, ID3DXMatrixStack** stack);
