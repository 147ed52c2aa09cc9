// Channel evaluation: behaviours outside the keys and each span type, from hand-built keys.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "anim/lws.h"

namespace {

struct K {
  float value, time;
  int shape;
  float p[6];
};

// An envelope over its own key block, linked as the scene reader links them.
struct Env {
  std::vector<LwsKey> keys;
  LwsEnvelope e;
  Env(std::initializer_list<K> list, int pre, int post) {
    for (const K& k : list) {
      LwsKey key;
      key.value = k.value;
      key.time = k.time;
      key.shape = k.shape;
      for (int i = 0; i < 6; ++i) key.p[i] = k.p[i];
      key.tension = k.p[0];
      key.continuity = k.p[1];
      key.bias = k.p[2];
      keys.push_back(key);
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      keys[i].prev = i ? &keys[i - 1] : nullptr;
      keys[i].next = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
    }
    e.keys = keys.empty() ? nullptr : keys.data();
    e.keyCount = (int)keys.size();
    e.preBehavior = pre;
    e.postBehavior = post;
  }
  float operator()(float t) const { return EvalEnvelope(t, &e); }
};

Env Ramp(int pre, int post, int shape = 3) { return Env({{0, 0, shape, {}}, {10, 1, shape, {}}}, pre, post); }

TEST(EvalEnvelope, KeylessSingleAndKeyTimes) {
  EXPECT_EQ(Env({}, 1, 1)(3.0f), 0.0f);
  EXPECT_EQ(EvalEnvelope(1.0f, nullptr), 0.0f);
  Env one({{7.5f, 2, 0, {}}}, 2, 4);
  for (float t : {-5.0f, 2.0f, 100.0f}) EXPECT_EQ(one(t), 7.5f);
  // At a key's own time its value, whatever the span type.
  for (int shape = 0; shape <= 5; ++shape) {
    Env env({{1, 0, shape, {0.3f, 0.2f, 0.1f, 0.4f}}, {4, 1, shape, {0.3f, 0.2f, 0.1f, 0.4f}}, {-2, 3, shape, {}}}, 1, 1);
    EXPECT_EQ(env(0.0f), 1.0f) << shape;
    EXPECT_EQ(env(1.0f), 4.0f) << shape;
    EXPECT_EQ(env(3.0f), -2.0f) << shape;
  }
  // An offset repeat's offset is added at a key's time too: two periods on, 0 + 2 x 10.
  EXPECT_FLOAT_EQ(Ramp(1, 4)(2.0f), 20.0f);
}

TEST(EvalEnvelope, BehavioursBeforeAndAfterTheKeys) {
  struct Case {
    int behaviour;
    float after, before;  // values at 1.5 and at -0.5
  } cases[] = {{4, 15, -5}, {2, 5, 5}, {3, 5, 5}, {1, 10, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(Ramp(1, c.behaviour)(1.5f), c.after, 1e-5f) << c.behaviour;
    EXPECT_NEAR(Ramp(c.behaviour, 1)(-0.5f), c.before, 1e-5f) << c.behaviour;
  }
  // Oscillation mirrors every odd period: 2.25 is the third period's quarter, read backwards.
  EXPECT_NEAR(Ramp(1, 3)(2.25f), 2.5f, 1e-5f);
  EXPECT_NEAR(Ramp(1, 3)(3.25f), 7.5f, 1e-5f);
  // Keys that do not start at time 0 fold about the first key: keys 0 at 1 s and 10 at 3 s
  // read 3.5 s as 1.5 s of the second period (reversed when oscillating) and 0.5 s before.
  struct Shifted {
    int behaviour;
    float at35, at05;
  } shifted[] = {{2, 2.5f, 7.5f}, {3, 7.5f, 2.5f}, {4, 12.5f, -2.5f}};
  for (const Shifted& c : shifted) {
    Env env({{0, 1, 3, {}}, {10, 3, 3, {}}}, c.behaviour, c.behaviour);
    EXPECT_NEAR(env(3.5f), c.at35, 1e-5f) << c.behaviour;
    EXPECT_NEAR(env(0.5f), c.at05, 1e-5f) << c.behaviour;
    EXPECT_NEAR(env(5.0f), c.behaviour == 4 ? 20.0f : 0.0f, 1e-5f) << c.behaviour;  // two periods on
  }
  // Far from the keys the folded time still lies between them.
  for (int behaviour : {2, 3}) {
    Env fast({{0, 0, 3, {}}, {1, 0.3f, 3, {}}}, behaviour, behaviour);
    for (float t : {102471.0f, 102471.3f, 3.0e6f, -102471.1f}) {
      const float v = fast(t);
      EXPECT_GE(v, 0.0f) << behaviour << " " << t;
      EXPECT_LE(v, 1.0f) << behaviour << " " << t;
    }
  }
}

TEST(EvalEnvelope, LinearBehaviours) {
  // Before: the first key's outgoing tangent over the first span. TCB with tension 0.5 halves it.
  Env tcb({{0, 0, 0, {0.5f}}, {10, 1, 0, {}}, {0, 2, 0, {}}}, 5, 1);
  EXPECT_NEAR(tcb(-1.0f), -5.0f, 1e-5f);
  Env ramp = Ramp(5, 5);
  EXPECT_NEAR(ramp(-0.5f), -5.0f, 1e-5f);
  EXPECT_NEAR(ramp(1.5f), 15.0f, 1e-5f);
  // After, on two keys: the last key's incoming tangent (Hermite p1 = 4) over the last span.
  Env hermite({{0, 0, 1, {}}, {10, 1, 1, {4}}}, 1, 5);
  EXPECT_NEAR(hermite(2.0f), 14.0f, 1e-5f);
}

TEST(EvalEnvelope, SpanTypes) {
  // TCB: tension 0.5 on the first key halves its outgoing tangent (10 -> 5); the middle key's
  // incoming tangent is 0.5 x ((0 - 10) + 10) = 0. At u = 0.5: 5 + 0.125 x 5 = 5.625.
  Env tcb({{0, 0, 0, {0.5f}}, {10, 1, 0, {}}, {0, 2, 0, {}}}, 1, 1);
  EXPECT_NEAR(tcb(0.5f), 5.625f, 1e-5f);
  // The second span: outgoing 0.5 x (10 - 10) = 0, incoming -10: 5 + 0.125 x 10 = 6.25.
  EXPECT_NEAR(tcb(1.5f), 6.25f, 1e-5f);
  // Hermite with flat tangents: the smooth step.
  Env hermite({{0, 0, 1, {}}, {10, 1, 1, {}}}, 1, 1);
  EXPECT_NEAR(hermite(0.25f), 1.5625f, 1e-5f);
  EXPECT_NEAR(hermite(0.5f), 5.0f, 1e-5f);
  EXPECT_NEAR(hermite(0.75f), 8.4375f, 1e-5f);
  // Bezier: outgoing p2 = 20 of the first key, incoming p1 = 0 of the second.
  Env bezier({{0, 0, 2, {0, 20}}, {10, 1, 2, {}}}, 1, 1);
  EXPECT_NEAR(bezier(0.5f), 7.5f, 1e-5f);
  EXPECT_NEAR(Ramp(1, 1)(0.25f), 2.5f, 1e-5f);
  // Stepped: the start value until the end key's time.
  Env stepped({{3, 0, 4, {}}, {10, 1, 4, {}}}, 1, 1);
  EXPECT_EQ(stepped(0.999f), 3.0f);
  EXPECT_EQ(stepped(1.0f), 10.0f);
  // 2D Bezier with both handles on the straight line: linear within the time tolerance.
  Env line({{0, 0, 5, {0, 0, 1.0f / 3, 10.0f / 3}}, {10, 1, 5, {-1.0f / 3, -10.0f / 3}}}, 1, 1);
  for (float t : {0.1f, 0.3f, 0.5f, 0.77f}) EXPECT_NEAR(line(t), 10.0f * t, 10.0f * 0.0001f + 1e-5f) << t;
  // An unknown span type gives the offset alone.
  Env unknown({{3, 0, 9, {}}, {10, 1, 9, {}}}, 1, 1);
  EXPECT_EQ(unknown(0.5f), 0.0f);
}

TEST(EvalEnvelope, GuardsEndEveryEvaluation) {
  // A behaviour above 5 leaves the time past the last key: the last span extrapolates.
  EXPECT_NEAR(Ramp(1, 7)(5.0f), 50.0f, 1e-4f);
  EXPECT_NEAR(Ramp(7, 1)(-1.0f), -10.0f, 1e-4f);
  // Time handles so long that no parameter in single precision meets the tolerance.
  Env wild({{0, 0, 5, {0, 0, 1e7f, 1}}, {10, 1, 5, {-1e7f, 1}}}, 1, 1);
  EXPECT_TRUE(std::isfinite(wild(0.3f)));
  // Huge and undefined times under every behaviour, keys out of order and at one time.
  const float big = 1e30f, nan = std::numeric_limits<float>::quiet_NaN();
  for (int b = 0; b <= 7; ++b)
    for (int shape = 0; shape <= 5; ++shape) {
      Env env = Ramp(b, b, shape);
      const float after = env(big), before = env(-big);
      if (b <= 3) {
        EXPECT_TRUE(std::isfinite(after)) << b << " " << shape;
        EXPECT_TRUE(std::isfinite(before)) << b << " " << shape;
      }
      env(nan);
    }
  EXPECT_EQ(Ramp(0, 0)(big), 0.0f);
  EXPECT_EQ(Ramp(1, 1)(big), 10.0f);
  EXPECT_NEAR(Ramp(2, 2)(big), 0.0f, 1e-5f);
  EXPECT_NEAR(Ramp(4, 4)(big), 1e31f, 1e25f);
  Env disorder({{0, 2, 0, {}}, {5, 0, 0, {}}, {10, 1, 0, {}}, {1, 1, 3, {}}}, 2, 3);
  for (float t : {-3.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.5f, 40.0f}) EXPECT_TRUE(std::isfinite(disorder(t))) << t;
  // A span of no length that the search lands on gives its end value, not a division by 0.
  Env backwards({{1, 1, 0, {}}, {2, 0, 0, {}}, {3, 0, 0, {}}}, 4, 3);
  EXPECT_EQ(backwards(0.5f), 3.0f);
  Env same({{1, 1, 0, {}}, {2, 1, 0, {}}}, 4, 3);
  for (float t : {0.0f, 1.0f, 2.0f}) EXPECT_TRUE(std::isfinite(same(t))) << t;
}

}  // namespace
