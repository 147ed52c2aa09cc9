// The object file: the chunked binary form ("FORM" type "QOBJ") of one ObjectType - its
// header (MAIN), faces (POLS, or POL2 in the editor's compact layout), points (PNTS) and
// textures with their pixels (TIMG).
#pragma once

struct ObjectType;
struct FaceRecord;
struct CompactFace;

// Writes the object type to path (temporary file renamed into place). When g_UseTulk is set
// and the editor is in object mode (EditMode 9) it first asks "Save in Tulkstyle ?": Yes
// writes the compact layout, No and Cancel the normal one. writeTextures adds the texture
// list. 1 when the file is in place, 0 when it could not be written (logged).
int SaveObject(const char* path, ObjectType* type, int writeTextures);

// The writer without the question. compact: no MAIN chunk, the faces that are not Inactive
// as POL2 records (one per triangle: a quad gives two, logged) sorted by CompareFacesForCompactExport (the object's own face list is
// sorted in place), textures without pixels; an object whose active faces need a corner index
// above 32767 (a quad's fourth corner too, or a texture index outside 16 bits) is written in the normal layout instead
// (logged). Normal: MAIN, POLS, PNTS and the textures with their pixels as they lie in
// memory (32-bit for pixel formats 2 and 3; RGB565 little-endian otherwise, which is how the
// reader keeps them), so a load and a save leave the pixels as they were.
int WriteObjectFile(const char* path, ObjectType* type, int writeTextures, bool compact);

// Reads an object file into *type, releasing what it held first. 1 when the object has
// points and at least one face after the index check, else 0 (the record is then empty;
// an object without faces is logged with its file name). The third argument is not read.
// Chunks the record cannot hold and faces whose indices lie outside the object's points or
// the tables are skipped or end the list, with a log line; POL2 chunks are skipped.
int LoadObject(const char* path, ObjectType* type, int unused);

// While one lives (on this thread), LoadObject leaves the pixels of each texture in the
// file: a texture whose pixels it would take is marked kSlotOnDevice instead (a level load's
// import reads its object files only for their geometry and texture records).
class ObjectPixelsLeftInFiles {
public:
  explicit ObjectPixelsLeftInFiles(bool leave = true);
  ~ObjectPixelsLeftInFiles();
  ObjectPixelsLeftInFiles(const ObjectPixelsLeftInFiles&) = delete;
  ObjectPixelsLeftInFiles& operator=(const ObjectPixelsLeftInFiles&) = delete;

private:
  bool m_Was;
};

// Gives each texture of *type that LoadObject left marked kSlotOnDevice (above) the pixels
// the same file holds, as LoadObject takes them. False when the file or a picture could not
// be read again (the textures not reached keep the mark).
bool TakeObjectPixels(const char* path, ObjectType* type);

// The order of the compact layout, for qsort: higher colour texture first, then red, green
// and blue ascending; 0 for faces that agree in all four.
int CompareFacesForCompactExport(const void* a, const void* b);

// The compact record of one triangle of a face: triangle 0 is (p0, p1, p2), triangle 1 a
// quad's second one (p3, p0, p2); its corners with their texture coordinates and normals,
// the face's colour texture and colour bytes.
void FaceToCompact(const FaceRecord& face, CompactFace* compact, int triangle = 0);
