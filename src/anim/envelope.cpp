// Evaluation of a motion channel: LightWave's envelope rules over the keys the scene reader
// linked (prev and next), with its behaviours before the first and after the last key.
#include <algorithm>
#include <cmath>

#include "anim/lws.h"

namespace {

constexpr float kSmallHandle = 0.00001f;  // a handle length below this is not a divisor
constexpr float kHandleFactor = 100000.0f;
constexpr float kBezierTolerance = 0.0001f;
// The parameter interval of the 2D Bezier search stops shrinking in single precision after
// about this many halvings; a span that never meets the tolerance ends there.
constexpr int kBezierMaxHalvings = 30;

// Folds t into [lo, hi] by whole periods counted from lo; *n receives the signed number of
// periods. The fold runs in double precision, so that a time far from the keys still lands
// inside them, and n stays in floating point, so that a huge time overflows no integer.
float Range(float t, float lo, float hi, float* n) {
  const double r = (double)hi - lo;
  if (!(r > 0.0)) {
    *n = 0.0f;
    return lo;
  }
  const double d = (double)t - lo;
  double m = std::fmod(d, r);
  if (m < 0.0) m += r;
  *n = (float)std::floor((d - m) / r + 0.5);
  return std::clamp((float)(lo + m), lo, hi);
}

// a / b, or 1 when b is 0 (keys at one time: no finite factor).
float Ratio(float a, float b) { return b != 0.0f ? a / b : 1.0f; }

float Outgoing(const LwsKey* key0, const LwsKey* key1) {
  const LwsKey* prev = key0->prev;
  const float f = prev ? Ratio(key1->time - key0->time, key1->time - prev->time) : 0.0f;
  switch (key0->shape) {
    case 0: {
      const float a = (1.0f - key0->tension) * (1.0f + key0->continuity) * (1.0f + key0->bias);
      const float b = (1.0f - key0->tension) * (1.0f - key0->continuity) * (1.0f - key0->bias);
      const float d = key1->value - key0->value;
      return prev ? f * (a * (key0->value - prev->value) + b * d) : b * d;
    }
    case 3: {
      const float d = key1->value - key0->value;
      return prev ? f * (key0->value - prev->value + d) : d;
    }
    case 1:
    case 2:
      return prev ? key0->p[1] * f : key0->p[1];
    case 5: {
      const float t = key0->p[3] * (key1->time - key0->time);
      return std::fabs(key0->p[2]) > kSmallHandle ? t / key0->p[2] : t * kHandleFactor;
    }
    default:
      return 0.0f;
  }
}

float Incoming(const LwsKey* key0, const LwsKey* key1) {
  const LwsKey* next = key1->next;
  const float g = next ? Ratio(key1->time - key0->time, next->time - key0->time) : 0.0f;
  const float d = key1->value - key0->value;
  switch (key1->shape) {
    case 3:
      return next ? g * (next->value - key1->value + d) : d;
    case 0: {
      const float a = (1.0f - key1->tension) * (1.0f - key1->continuity) * (1.0f + key1->bias);
      const float b = (1.0f - key1->tension) * (1.0f + key1->continuity) * (1.0f - key1->bias);
      return next ? g * (b * (next->value - key1->value) + a * d) : a * d;
    }
    case 1:
    case 2:
      return next ? key1->p[0] * g : key1->p[0];
    case 5: {
      const float t = key1->p[1] * (key1->time - key0->time);
      return std::fabs(key1->p[0]) > kSmallHandle ? t / key1->p[0] : t * kHandleFactor;
    }
    default:
      return 0.0f;
  }
}

float Cubic(float x0, float x1, float x2, float x3, float s) {
  const float c = 3.0f * (x1 - x0);
  const float b = 3.0f * (x2 - x1) - c;
  const float a = x3 - x0 - c - b;
  return ((a * s + b) * s + c) * s + x0;
}

float Bezier2(const LwsKey* key0, const LwsKey* key1, float time) {
  const float x1 = key0->shape == 5 ? key0->time + key0->p[2] : key0->time + (key1->time - key0->time) / 3.0f;
  const float x2 = key1->time + key1->p[0];
  float s0 = 0.0f, s1 = 1.0f, s = 0.5f;
  for (int i = 0; i < kBezierMaxHalvings; ++i) {
    s = s0 + (s1 - s0) * 0.5f;
    const float v = Cubic(key0->time, x1, x2, key1->time, s);
    if (std::fabs(time - v) <= kBezierTolerance) break;
    if (v > time)
      s1 = s;
    else
      s0 = s;
    if (!(s0 < s1)) break;
  }
  const float y1 = key0->shape == 5 ? key0->value + key0->p[3] : key0->value + key0->p[1] / 3.0f;
  return Cubic(key0->value, y1, key1->value + key1->p[1], key1->value, s);
}

}  // namespace

float EvalEnvelope(float time, const LwsEnvelope* envelope) {
  if (!envelope || envelope->keyCount <= 0 || !envelope->keys) return 0.0f;
  const LwsKey* s = envelope->keys;
  if (envelope->keyCount == 1 || !s->next) return s->value;
  const LwsKey* e = s;
  for (int i = 1; i < envelope->keyCount && e->next; ++i) e = e->next;

  float offset = 0.0f;
  if (time < s->time || time > e->time) {
    const bool before = time < s->time;
    const int behavior = before ? envelope->preBehavior : envelope->postBehavior;
    float n = 0.0f;
    switch (behavior) {
      case 0:
        return 0.0f;
      case 1:
        return before ? s->value : e->value;
      case 2:
        time = Range(time, s->time, e->time, &n);
        break;
      case 3:
        time = Range(time, s->time, e->time, &n);
        if (std::fmod(n, 2.0f) != 0.0f) time = std::clamp(s->time + e->time - time, s->time, e->time);
        break;
      case 4:
        time = Range(time, s->time, e->time, &n);
        offset = n * (e->value - s->value);
        break;
      case 5:
        if (before) return s->value + Ratio(Outgoing(s, s->next), s->next->time - s->time) * (time - s->time);
        return e->value + Ratio(Incoming(e->prev, e), e->time - e->prev->time) * (time - e->time);
      default:
        break;
    }
  }

  // The span holding the time; a time still past the last key stays in the last span.
  const LwsKey* key0 = s;
  while (key0->next != e && time > key0->next->time) key0 = key0->next;
  const LwsKey* key1 = key0->next;
  if (time == key0->time) return key0->value + offset;
  if (time == key1->time) return key1->value + offset;

  // Keys at one time (out of order in the file) make a span of no length: its end value.
  if (key1->time == key0->time) return key1->value + offset;
  const float u = (time - key0->time) / (key1->time - key0->time);
  switch (key1->shape) {
    case 0:
    case 1:
    case 2: {
      const float out = Outgoing(key0, key1), in = Incoming(key0, key1);
      const float u2 = u * u, u3 = u2 * u;
      const float h2 = 3.0f * u2 - 2.0f * u3;
      const float h1 = 1.0f - h2;
      const float h4 = u3 - u2;
      const float h3 = h4 - u2 + u;
      return h1 * key0->value + h2 * key1->value + h3 * out + h4 * in + offset;
    }
    case 3:
      return key0->value + u * (key1->value - key0->value) + offset;
    case 4:
      return key0->value + offset;
    case 5:
      return Bezier2(key0, key1, time) + offset;
    default:
      return offset;
  }
}
