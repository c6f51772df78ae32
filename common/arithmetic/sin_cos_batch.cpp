// The lanes of each form are the second part of this file, included once
// for each form with that form's target (OPHRYX_LANE_FORM and the macros
// beside it), so that every function using AVX-512 has its own target
// attribute and the rest of the program stays baseline x86-64.
#ifndef OPHRYX_LANE_FORM

#include "common/arithmetic/sin_cos_batch.h"

#ifdef OPHRYX_SIN_COS_BATCH

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <string_view>

#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/sin_cos_table.h"

namespace ophryx {

namespace {

using namespace nearest_point_constants;  // the scalar kernel's

// The steps of every lane by name, as 64-bit or 128-bit values.
struct LaneSteps {
  struct Step {
    const char* name;
    std::uint64_t high[8], low[8];
    int bits;
  };
  Step steps[SinCosSteps::kCapacity];
  int count = 0;
};

}  // namespace

}  // namespace ophryx

#define OPHRYX_LANE_FORM plain_lanes
#define OPHRYX_LANE_TARGET "avx512f,avx512dq,avx512vl"
#define OPHRYX_LANE_IFMA false
#include __FILE__
#undef OPHRYX_LANE_FORM
#undef OPHRYX_LANE_TARGET
#undef OPHRYX_LANE_IFMA

#define OPHRYX_LANE_FORM ifma_lanes
#define OPHRYX_LANE_TARGET "avx512f,avx512dq,avx512vl,avx512ifma,avx512vbmi2"
#define OPHRYX_LANE_IFMA true
#include __FILE__
#undef OPHRYX_LANE_FORM
#undef OPHRYX_LANE_TARGET
#undef OPHRYX_LANE_IFMA

namespace ophryx {

namespace {

// The processor's features, read once from CPUID, less what the
// environment turns off (sin_cos_batch.h).
struct Features {
  bool lanes, ifma;
};

Features processor_features() {
  static const Features features = [] {
    __builtin_cpu_init();
    const char* const chosen = std::getenv(kLanesVariable);
    const std::string_view wish = chosen == nullptr ? "" : chosen;
    const bool lanes = wish != "off" && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx512vl");
    return Features{lanes, lanes && wish != "plain" && __builtin_cpu_supports("avx512ifma") &&
                               __builtin_cpu_supports("avx512vbmi2")};
  }();
  return features;
}

struct Seam {
  bool allowed = true, ifma = true, declined = false;
};

Seam& seam() {
  static Seam value;
  return value;
}

SinCosSteps lane_of(const LaneSteps& all, int lane) {
  SinCosSteps steps;
  for (int k = 0; k < all.count; ++k) {
    const LaneSteps::Step& step = all.steps[k];
    if (step.bits == 64) {
      steps(step.name, step.low[lane]);
    } else {
      steps(step.name, (static_cast<u128>(step.high[lane]) << 64) | step.low[lane]);
    }
  }
  return steps;
}

}  // namespace

SinCosBatchForm sin_cos_batch_form() {
  const Features features = processor_features();
  if (!features.lanes || !seam().allowed) return SinCosBatchForm::none;
  return features.ifma && seam().ifma ? SinCosBatchForm::lanes_with_ifma : SinCosBatchForm::lanes;
}

bool sine_or_cosine_in_lanes(std::span<double> values, bool cosine, double (*scalar)(double)) {
  const bool declined = seam().declined;
  switch (sin_cos_batch_form()) {
    case SinCosBatchForm::none:
      return false;
    case SinCosBatchForm::lanes:
      plain_lanes::in_lanes(values.data(), values.size(), cosine, scalar, declined);
      return true;
    case SinCosBatchForm::lanes_with_ifma:
      ifma_lanes::in_lanes(values.data(), values.size(), cosine, scalar, declined);
      return true;
  }
  return false;
}

void allow_sin_cos_batch(bool allowed, bool ifma) {
  seam().allowed = allowed;
  seam().ifma = ifma;
}

void force_sin_cos_lanes_to_decline(bool forced) { seam().declined = forced; }

std::array<u128, 8> multiply_wide_in_lanes(SinCosBatchForm form, const std::array<std::uint64_t, 8>& a,
                                           const std::array<std::uint64_t, 8>& b) {
  std::array<std::uint64_t, 8> high{}, low{};
  if (form == SinCosBatchForm::lanes_with_ifma) {
    ifma_lanes::multiply_wide(a.data(), b.data(), high.data(), low.data());
  } else {
    plain_lanes::multiply_wide(a.data(), b.data(), high.data(), low.data());
  }
  std::array<u128, 8> products{};
  for (int lane = 0; lane < 8; ++lane) products[lane] = (static_cast<u128>(high[lane]) << 64) | low[lane];
  return products;
}

std::array<SinCosSteps, 8> nearest_point_steps_in_lanes(SinCosBatchForm form, const std::array<std::uint64_t, 8>& fixed,
                                                        const std::array<bool, 8>& cosine) {
  unsigned cosines = 0;
  for (int lane = 0; lane < 8; ++lane) cosines |= static_cast<unsigned>(cosine[lane]) << lane;
  LaneSteps all;
  std::array<std::uint64_t, 16> result{};
  if (form == SinCosBatchForm::lanes_with_ifma) {
    ifma_lanes::nearest_point_steps(fixed.data(), cosines, all, result.data());
  } else {
    plain_lanes::nearest_point_steps(fixed.data(), cosines, all, result.data());
  }
  std::array<SinCosSteps, 8> lanes;
  for (int lane = 0; lane < 8; ++lane) {
    lanes[lane] = lane_of(all, lane);
    lanes[lane].result_value = (static_cast<u128>(result[lane]) << 64) | result[8 + lane];
    lanes[lane].result_scale = -128;
  }
  return lanes;
}

}  // namespace ophryx

#else  // no lanes: the dispatcher always declines

namespace ophryx {

SinCosBatchForm sin_cos_batch_form() { return SinCosBatchForm::none; }

bool sine_or_cosine_in_lanes(std::span<double>, bool, double (*)(double)) { return false; }

void allow_sin_cos_batch(bool, bool) {}

void force_sin_cos_lanes_to_decline(bool) {}

std::array<u128, 8> multiply_wide_in_lanes(SinCosBatchForm, const std::array<std::uint64_t, 8>&,
                                           const std::array<std::uint64_t, 8>&) {
  return {};
}

std::array<SinCosSteps, 8> nearest_point_steps_in_lanes(SinCosBatchForm, const std::array<std::uint64_t, 8>&,
                                                        const std::array<bool, 8>&) {
  return {};
}

}  // namespace ophryx

#endif

#else  // OPHRYX_LANE_FORM: one form's lanes

namespace ophryx::OPHRYX_LANE_FORM {

namespace {

#define OPHRYX_LANES [[gnu::target(OPHRYX_LANE_TARGET), gnu::always_inline]] inline

constexpr bool kIfma = OPHRYX_LANE_IFMA;

// Four batches of eight lanes side by side, each operation on all at once:
// the steps form one long chain of dependent products, and the chains
// beside it keep the processor busy while one waits (two batches leave
// a quarter of the time idle on this project's machines, three and four
// about the same; four is faster without IFMA).
constexpr int kBatches = 4;
constexpr int kLanes = 8 * kBatches;

struct V {
  __m512i v[kBatches];
};
struct Mask {
  __mmask8 m[kBatches];
};
// A 128-bit integer in each lane.
struct W {
  V high, low;
};

#define OPHRYX_EACH(expression)                                  \
  for (int k = 0; k < kBatches; ++k) result.v[k] = (expression); \
  return result

#define OPHRYX_EACH_MASK(expression)                             \
  for (int k = 0; k < kBatches; ++k) result.m[k] = (expression); \
  return result

OPHRYX_LANES V splat(std::uint64_t x) {
  V result;
  OPHRYX_EACH(_mm512_set1_epi64(static_cast<long long>(x)));
}
OPHRYX_LANES V zero() { return splat(0); }
OPHRYX_LANES V add(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_add_epi64(a.v[k], b.v[k]));
}
OPHRYX_LANES V sub(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_sub_epi64(a.v[k], b.v[k]));
}
OPHRYX_LANES V bit_and(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_and_si512(a.v[k], b.v[k]));
}
OPHRYX_LANES V bit_or(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_or_si512(a.v[k], b.v[k]));
}
OPHRYX_LANES V bit_xor(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_xor_si512(a.v[k], b.v[k]));
}
template <int kShift>
OPHRYX_LANES V shr(V a) {
  V result;
  OPHRYX_EACH(_mm512_srli_epi64(a.v[k], kShift));
}
template <int kShift>
OPHRYX_LANES V shl(V a) {
  V result;
  OPHRYX_EACH(_mm512_slli_epi64(a.v[k], kShift));
}
OPHRYX_LANES V shr(V a, V shift) {
  V result;
  OPHRYX_EACH(_mm512_srlv_epi64(a.v[k], shift.v[k]));
}
OPHRYX_LANES V shl(V a, V shift) {
  V result;
  OPHRYX_EACH(_mm512_sllv_epi64(a.v[k], shift.v[k]));
}
OPHRYX_LANES V sign_of(V a) {
  V result;
  OPHRYX_EACH(_mm512_srai_epi64(a.v[k], 63));
}
OPHRYX_LANES V multiply_32(V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_mul_epu32(a.v[k], b.v[k]));
}
OPHRYX_LANES V madd52lo(V c, V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_madd52lo_epu64(c.v[k], a.v[k], b.v[k]));
}
OPHRYX_LANES V madd52hi(V c, V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_madd52hi_epu64(c.v[k], a.v[k], b.v[k]));
}
// b where `m` is set, else a.
OPHRYX_LANES V blend(Mask m, V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_mask_blend_epi64(m.m[k], a.v[k], b.v[k]));
}
// a + b, or a - b, where `m` is set, else a.
OPHRYX_LANES V add_where(Mask m, V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_mask_add_epi64(a.v[k], m.m[k], a.v[k], b.v[k]));
}
OPHRYX_LANES V sub_where(Mask m, V a, V b) {
  V result;
  OPHRYX_EACH(_mm512_mask_sub_epi64(a.v[k], m.m[k], a.v[k], b.v[k]));
}
OPHRYX_LANES Mask operator&(Mask a, Mask b) {
  Mask result;
  OPHRYX_EACH_MASK(static_cast<__mmask8>(a.m[k] & b.m[k]));
}
OPHRYX_LANES Mask operator|(Mask a, Mask b) {
  Mask result;
  OPHRYX_EACH_MASK(static_cast<__mmask8>(a.m[k] | b.m[k]));
}
OPHRYX_LANES Mask operator^(Mask a, Mask b) {
  Mask result;
  OPHRYX_EACH_MASK(static_cast<__mmask8>(a.m[k] ^ b.m[k]));
}
OPHRYX_LANES Mask operator~(Mask a) {
  Mask result;
  OPHRYX_EACH_MASK(static_cast<__mmask8>(~a.m[k]));
}
OPHRYX_LANES Mask negative(V a) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_movepi64_mask(a.v[k]));
}
OPHRYX_LANES Mask any_bit(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_test_epi64_mask(a.v[k], b.v[k]));
}
OPHRYX_LANES Mask below(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_cmplt_epu64_mask(a.v[k], b.v[k]));
}
OPHRYX_LANES Mask at_least(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_cmpge_epu64_mask(a.v[k], b.v[k]));
}
OPHRYX_LANES Mask above(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_cmpgt_epu64_mask(a.v[k], b.v[k]));
}
OPHRYX_LANES Mask signed_above(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_cmpgt_epi64_mask(a.v[k], b.v[k]));
}
OPHRYX_LANES Mask equal(V a, V b) {
  Mask result;
  OPHRYX_EACH_MASK(_mm512_cmpeq_epi64_mask(a.v[k], b.v[k]));
}

// Nothing recorded: the product's steps.
struct NoLaneSteps {
  template <class T>
  OPHRYX_LANES T operator()(const char*, T value) const {
    return value;
  }
};

OPHRYX_LANES W add(W a, W b) {
  const V low = add(a.low, b.low);
  return {sub_where(below(low, a.low), add(a.high, b.high), splat(~std::uint64_t{0})), low};
}

OPHRYX_LANES W sub(W a, W b) {
  return {add_where(below(a.low, b.low), sub(a.high, b.high), splat(~std::uint64_t{0})), sub(a.low, b.low)};
}

// x / 2^kShift, 0 < kShift < 64.
template <int kShift>
OPHRYX_LANES W shift_right(W x) {
  if constexpr (kIfma) {
    V low;
    for (int k = 0; k < kBatches; ++k) low.v[k] = _mm512_shrdi_epi64(x.low.v[k], x.high.v[k], kShift);
    return {shr<kShift>(x.high), low};
  } else {
    return {shr<kShift>(x.high), bit_or(shr<kShift>(x.low), shl<64 - kShift>(x.high))};
  }
}

// The 64 × 64-bit products. With IFMA from 52-bit digits a = a1 2^52 + a0:
// the column of 2^52 gathers the halves of the digit products that fall
// there, the column of 2^104 the rest (a1 b1 < 2^24 whole), and the column
// of 2^0 is a0 b0's low half. The middle column, below 3 * 2^52, is not
// carried: the top word is (column2 << 40) + (column1 >> 12) as it is,
// since column0 < 2^52 adds nothing past bit 63, and the low word is
// column0 + (column1 << 52). Without IFMA, from the four 32 × 32-bit
// products, the middle ones carried through a column of 2^32. A constant
// operand below 2^52 (below 2^32 without IFMA) leaves out the digit
// products of its top digit, which are 0.
struct Columns {
  V top, middle, bottom;  // of 2^104 and 2^52 (2^64 and 2^32 without IFMA), and 2^0
};

template <bool kSmallB>
OPHRYX_LANES Columns product_columns(V a, V b) {
  if constexpr (kIfma) {
    const V digit = splat((std::uint64_t{1} << 52) - 1);
    const V a0 = bit_and(a, digit), a1 = shr<52>(a);
    const V b0 = bit_and(b, digit);
    const V bottom = madd52lo(zero(), a0, b0);
    if constexpr (kSmallB) {
      return {madd52hi(zero(), a1, b0), madd52lo(madd52hi(zero(), a0, b0), a1, b0), bottom};
    } else {
      const V b1 = shr<52>(b);
      const V middle = madd52lo(madd52lo(madd52hi(zero(), a0, b0), a1, b0), a0, b1);
      const V top = madd52hi(madd52hi(multiply_32(a1, b1), a1, b0), a0, b1);
      return {top, middle, bottom};
    }
  } else {
    const V half = splat(0xFFFFFFFF);
    const V a1 = shr<32>(a);
    const V low = multiply_32(a, b), cross2 = multiply_32(a1, b);
    if constexpr (kSmallB) {
      const V middle = add(shr<32>(low), bit_and(cross2, half));
      return {add(shr<32>(cross2), shr<32>(middle)), middle, bit_and(low, half)};
    } else {
      const V b1 = shr<32>(b);
      const V cross1 = multiply_32(a, b1), high = multiply_32(a1, b1);
      const V middle = add(add(shr<32>(low), bit_and(cross1, half)), bit_and(cross2, half));
      return {add(add(high, shr<32>(cross1)), add(shr<32>(cross2), shr<32>(middle))), middle, bit_and(low, half)};
    }
  }
}

template <bool kSmallB = false>
OPHRYX_LANES V high(V a, V b) {
  const Columns c = product_columns<kSmallB>(a, b);
  if constexpr (kIfma) {
    return add(shl<40>(c.top), shr<12>(c.middle));
  } else {
    return c.top;
  }
}

OPHRYX_LANES W wide(V a, V b) {
  const Columns c = product_columns<false>(a, b);
  if constexpr (kIfma) {
    return {add(shl<40>(c.top), shr<12>(c.middle)), bit_or(c.bottom, shl<52>(c.middle))};
  } else {
    return {c.top, bit_or(c.bottom, shl<32>(c.middle))};
  }
}

// floor(a k / 2^64) for a constant k.
template <std::uint64_t kConstant, class Steps>
OPHRYX_LANES V high_by(V a, const char* name, Steps& steps) {
  constexpr bool kSmall = kConstant < (std::uint64_t{1} << (kIfma ? 52 : 32));
  return high<kSmall>(a, steps(name, splat(kConstant)));
}

// `multiply_high(std::uint64_t, u128)`: floor(a b / 2^64) for a 128-bit b,
// truncated as the scalar one is.
OPHRYX_LANES W high(V a, W b) { return add(wide(a, b.high), W{zero(), high(a, b.low)}); }

// The entries sin(j/1024) and cos(j/1024) of each lane, 32 bytes an entry
// (the high and low words of the sine, then of the cosine): each entry
// loaded whole, entries k and k + 4 in one register, then transposed, so
// that each of the four words of the eight entries is in a register of its
// own. Within each 128-bit quarter, the unpacking pairs the same word of
// two entries; the permutations gather the pairs in the order of the lanes.
OPHRYX_LANES __m512i entry_pair(const sin_cos_table::Point* table, const std::uint64_t* lane, int first) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + lane[first]));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + lane[first + 4]));
  return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
}

OPHRYX_LANES void table_entries(V j, W& sine, W& cosine) {
  const sin_cos_table::Point* const table = sin_cos_table::kPointsFromOne - 1;  // entry j at table + j
  alignas(64) std::uint64_t points[kLanes];
  for (int k = 0; k < kBatches; ++k) _mm512_store_si512(points + 8 * k, j.v[k]);
  const __m512i first_words = _mm512_setr_epi64(0, 1, 8, 9, 4, 5, 12, 13);
  const __m512i second_words = _mm512_setr_epi64(2, 3, 10, 11, 6, 7, 14, 15);
  for (int k = 0; k < kBatches; ++k) {
    const std::uint64_t* const lane = points + 8 * k;
    const __m512i e04 = entry_pair(table, lane, 0), e15 = entry_pair(table, lane, 1);
    const __m512i e26 = entry_pair(table, lane, 2), e37 = entry_pair(table, lane, 3);
    const __m512i high01 = _mm512_unpacklo_epi64(e04, e15), low01 = _mm512_unpackhi_epi64(e04, e15);
    const __m512i high23 = _mm512_unpacklo_epi64(e26, e37), low23 = _mm512_unpackhi_epi64(e26, e37);
    sine.high.v[k] = _mm512_permutex2var_epi64(high01, first_words, high23);
    sine.low.v[k] = _mm512_permutex2var_epi64(low01, first_words, low23);
    cosine.high.v[k] = _mm512_permutex2var_epi64(high01, second_words, high23);
    cosine.low.v[k] = _mm512_permutex2var_epi64(low01, second_words, low23);
  }
}

// The evaluation from the nearest point, step for step that of
// sin_cos_kernel.cpp (`nearest_point_approximation`), each step named as
// there: θ = fixed * 2^-64 from 2^-10 on, the cosine in the lanes of
// `cosine`.
template <class Steps>
OPHRYX_LANES W nearest_point(V fixed, Mask cosine, Steps& steps) {
  const V j = shr<54>(add(fixed, splat(std::uint64_t{1} << 53)));
  const V offset = sub(fixed, shl<54>(j));  // h 2^64, within +-2^53
  const Mask h_negative = negative(offset);
  const V sign = sign_of(offset);
  const V a = steps("a", shl<10>(sub(bit_xor(offset, sign), sign)));
  W sine, cosine_entry;
  table_entries(j, sine, cosine_entry);
  const W p = steps("p", W{blend(cosine, sine.high, cosine_entry.high), blend(cosine, sine.low, cosine_entry.low)});
  const W q = steps("q", W{blend(cosine, cosine_entry.high, sine.high), blend(cosine, cosine_entry.low, sine.low)});
  const V a2 = steps("a2", high(a, a));
  const V a3 = steps("a3", high(a2, a));
  const V a4 = steps("a4", high(a2, a2));
  const V a5 = steps("a5", high(a3, a2));
  const V a6 = steps("a6", high(a4, a2));
  const V v_fourth = steps("v_fourth", high_by<kFourth>(a4, "kFourth", steps));
  const V v = steps("v", add(sub(a2, v_fourth), high_by<kSixth>(a6, "kSixth", steps)));
  const V w_third = steps("w_third", high_by<kTwoThirds>(shl<2>(a3), "kTwoThirds", steps));
  const V w = steps("w", sub(w_third, high_by<kFifth>(a5, "kFifth", steps)));
  const W pv = steps("pv", shift_right<21>(wide(steps("p_high", p.high), v)));
  const W q_h = steps("q_h", shift_right<10>(high(a, q)));
  const W q_w = steps("q_w", shift_right<34>(wide(steps("q_high", q.high), w)));
  const W q_sine = steps("q_sine", sub(q_h, q_w));
  const W negated = sub(W{zero(), zero()}, q_sine);
  const Mask minus = h_negative ^ cosine;
  return add(sub(p, pv), W{blend(minus, q_sine.high, negated.high), blend(minus, q_sine.low, negated.low)});
}

// The common case of `round_if_decided` for y = value * 2^-128 in [2^-12,
// 1): the double's bits, in the lanes it decides. The leading zeros of
// y's top word come from its conversion to double toward zero, whose
// exponent is exact.
OPHRYX_LANES V rounded(W y, Mask& decided) {
  V biased;
  for (int k = 0; k < kBatches; ++k) {
    const __m512d converted = _mm512_cvt_roundepu64_pd(y.high.v[k], _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    biased.v[k] = _mm512_srli_epi64(_mm512_castpd_si512(converted), 52);  // 1023 + 63 - shift
  }
  const V shift = sub(splat(1086), biased);
  V below_y;
  if constexpr (kIfma) {
    for (int k = 0; k < kBatches; ++k) below_y.v[k] = _mm512_shldv_epi64(y.high.v[k], y.low.v[k], shift.v[k]);
  } else {
    below_y = bit_or(shl(y.high, shift), shr(shr<1>(y.low), sub(splat(63), shift)));
  }
  const V dropped = bit_and(below_y, splat(2047));
  decided = any_bit(y.high, y.high) & above(sub(dropped, splat(1023)), splat(1));
  const V kept = shr<11>(below_y);
  const V carry = shr<11>(add(add(dropped, splat(1023)), bit_and(kept, splat(1))));
  // exponent -1 - shift, stored as (exponent + 1022) << 52 plus the hidden bit
  return add(shl<52>(sub(biased, splat(65))), add(kept, carry));
}

// The reduction of `reduce` for 2^-10 <= a <= 2^31 (the lanes of `fast`),
// given a's bits: the estimate of q by the same double product, the exact
// remainder of a 2^64 in 128 bits, corrected by one c either way; fixed =
// θ 2^64, and the lanes whose θ is 2^-10 or more.
struct Reduced {
  V quotient, fixed;
  Mask fast;
};

OPHRYX_LANES Reduced reduced(V bits, Mask fast) {
  const V constant = splat(kReductionConstant);
  const V m = bit_or(bit_and(bits, splat((std::uint64_t{1} << 52) - 1)), splat(std::uint64_t{1} << 52));
  const V shift = sub(shr<52>(bits), splat(1011));  // 2 to 43
  const W scaled{shr(m, sub(splat(64), shift)), shl(m, shift)};
  V estimate;  // below 2^32
  for (int k = 0; k < kBatches; ++k) {
    const __m512d a = _mm512_castsi512_pd(bits.v[k]);
    estimate.v[k] = _mm512_maskz_cvttpd_epi64(
        fast.m[k], _mm512_maskz_mul_pd(fast.m[k], a, _mm512_set1_pd(reduction_detail::kInverseC)));
  }
  const V part_low = multiply_32(estimate, constant);
  const V part_high = multiply_32(estimate, shr<32>(constant));
  const W product = add(W{shr<32>(part_high), part_low}, W{zero(), shl<32>(part_high)});
  const W remainder = sub(scaled, product);  // in (-c, 2c) 2^64
  const Mask under = negative(remainder.high);
  const Mask over =
      signed_above(remainder.high, zero()) | (equal(remainder.high, zero()) & at_least(remainder.low, constant));
  const V r = sub_where(over, add_where(under, remainder.low, constant), constant);
  const V q = add_where(over, sub_where(under, estimate, splat(1)), splat(1));
  const V fixed = blend(any_bit(q, splat(1)), r, sub(constant, r));  // c - r for an odd q
  return {q, fixed, fast & at_least(fixed, splat(std::uint64_t{1} << 54))};
}

// sin x or cos x of the lanes' values, given as bits: the result's bits,
// in the lanes taken.
OPHRYX_LANES V lane_values(V x, bool cosine_function, Mask& taken) {
  const V sign_bit = splat(std::uint64_t{1} << 63);
  const V a = bit_and(x, splat(~(std::uint64_t{1} << 63)));
  Mask in_range;
  for (int k = 0; k < kBatches; ++k) {
    const __m512d magnitude = _mm512_castsi512_pd(a.v[k]);
    in_range.m[k] = static_cast<__mmask8>(_mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(0x1p-10), _CMP_GE_OQ) &
                                          _mm512_cmp_pd_mask(magnitude, _mm512_set1_pd(0x1p31), _CMP_LE_OQ));
  }
  const Reduced reduction = reduced(a, in_range);
  // the octant rule of trig.cpp: cos θ for the octants 1, 2, 5, 6 of sin and
  // the others of cos; sin negated in 4 to 7, cos in 2 to 5
  const V octant = bit_and(reduction.quotient, splat(7));
  const Mask swapped = any_bit(add(octant, splat(1)), splat(2));
  const Mask cosine = cosine_function ? ~swapped : swapped;
  const Mask negated = any_bit(cosine_function ? add(octant, splat(2)) : octant, splat(4));
  NoLaneSteps steps;
  Mask decided;
  V bits = rounded(nearest_point(reduction.fixed, cosine, steps), decided);
  bits = blend(negated, bits, bit_xor(bits, sign_bit));
  if (!cosine_function) bits = bit_xor(bits, bit_and(x, sign_bit));
  taken = reduction.fast & decided;
  return bits;
}

#undef OPHRYX_EACH
#undef OPHRYX_EACH_MASK

}  // namespace

// Blocks of kLanes, the last one masked; each lane not taken (and every
// lane where `declined`) goes to `scalar`, in order.
[[gnu::target(OPHRYX_LANE_TARGET)]] void in_lanes(double* values, std::size_t count, bool cosine,
                                                  double (*scalar)(double), bool declined) {
  for (std::size_t first = 0; first < count; first += kLanes) {
    const std::size_t lanes = std::min<std::size_t>(kLanes, count - first);
    const std::uint64_t present = (std::uint64_t{1} << lanes) - 1;
    V x;
    for (int k = 0; k < kBatches; ++k) {
      x.v[k] = _mm512_maskz_loadu_epi64(static_cast<__mmask8>(present >> (8 * k)), values + first + 8 * k);
    }
    Mask taken;
    const V result = lane_values(x, cosine, taken);
    std::uint64_t stored = 0;
    for (int k = 0; k < kBatches; ++k) stored |= static_cast<std::uint64_t>(taken.m[k]) << (8 * k);
    stored &= declined ? 0 : present;
    for (int k = 0; k < kBatches; ++k) {
      _mm512_mask_storeu_epi64(values + first + 8 * k, static_cast<__mmask8>(stored >> (8 * k)), result.v[k]);
    }
    for (std::uint64_t rest = present & ~stored; rest != 0; rest &= rest - 1) {
      double& value = values[first + std::countr_zero(rest)];
      value = scalar(value);
    }
  }
}

// For tests, eight lanes at a time: the same eight in each batch, the
// first batch's results given back.
[[gnu::target(OPHRYX_LANE_TARGET)]] void multiply_wide(const std::uint64_t* a, const std::uint64_t* b,
                                                       std::uint64_t* high, std::uint64_t* low) {
  V x, y;
  for (int k = 0; k < kBatches; ++k) {
    x.v[k] = _mm512_loadu_si512(a);
    y.v[k] = _mm512_loadu_si512(b);
  }
  const W product = wide(x, y);
  _mm512_storeu_si512(high, product.high.v[0]);
  _mm512_storeu_si512(low, product.low.v[0]);
}

namespace {

struct Recorder {
  LaneSteps& all;

  [[gnu::target(OPHRYX_LANE_TARGET)]] void add(const char* name, __m512i high, __m512i low, int bits) {
    if (all.count == SinCosSteps::kCapacity) return;
    LaneSteps::Step& step = all.steps[all.count++];
    step.name = name;
    step.bits = bits;
    _mm512_storeu_si512(step.high, high);
    _mm512_storeu_si512(step.low, low);
  }
  [[gnu::target(OPHRYX_LANE_TARGET)]] V operator()(const char* name, V value) {
    add(name, _mm512_setzero_si512(), value.v[0], 64);
    return value;
  }
  [[gnu::target(OPHRYX_LANE_TARGET)]] W operator()(const char* name, W value) {
    add(name, value.high.v[0], value.low.v[0], 128);
    return value;
  }
};

}  // namespace

[[gnu::target(OPHRYX_LANE_TARGET)]] void nearest_point_steps(const std::uint64_t* fixed, unsigned cosine,
                                                             LaneSteps& all, std::uint64_t* result) {
  Recorder steps{all};
  V x;
  Mask cosines;
  for (int k = 0; k < kBatches; ++k) {
    x.v[k] = _mm512_loadu_si512(fixed);
    cosines.m[k] = static_cast<__mmask8>(cosine);
  }
  const W y = nearest_point(x, cosines, steps);
  _mm512_storeu_si512(result, y.high.v[0]);
  _mm512_storeu_si512(result + 8, y.low.v[0]);
}

#undef OPHRYX_LANES

}  // namespace ophryx::OPHRYX_LANE_FORM

#endif
