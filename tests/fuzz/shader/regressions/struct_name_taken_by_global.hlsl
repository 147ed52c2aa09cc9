//r
struct t{};float t