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

#include "common/arithmetic/sin_cos_kernel.h"
#include "common/arithmetic/sin_cos_table.h"

namespace ophryx {

namespace {

// The scalar kernel's constants, by the same definitions (sin_cos_kernel.cpp).
constexpr std::uint64_t kTwoThirds = rounded_power_quotient(65, 3);
constexpr std::uint64_t kFifth = rounded_power_quotient(48, 120);
constexpr std::uint64_t kFourth = rounded_power_quotient(45, 24);
constexpr std::uint64_t kSixth = rounded_power_quotient(25, 720);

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

// The processor's features, read once from CPUID.
struct Features {
  bool lanes, ifma;
};

Features processor_features() {
  static const Features features = [] {
    __builtin_cpu_init();
    const bool lanes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
                       __builtin_cpu_supports("avx512vl");
    return Features{lanes, lanes && __builtin_cpu_supports("avx512ifma") && __builtin_cpu_supports("avx512vbmi2")};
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

using V = __m512i;
using Mask = __mmask8;

// A 128-bit integer in each lane.
struct W {
  V high, low;
};

// Nothing recorded: the product's steps.
struct NoLaneSteps {
  template <class T>
  OPHRYX_LANES T operator()(const char*, T value) const {
    return value;
  }
};

OPHRYX_LANES V splat(std::uint64_t x) { return _mm512_set1_epi64(static_cast<long long>(x)); }
OPHRYX_LANES V add(V a, V b) { return _mm512_add_epi64(a, b); }
OPHRYX_LANES V sub(V a, V b) { return _mm512_sub_epi64(a, b); }

OPHRYX_LANES W add(W a, W b) {
  const V low = add(a.low, b.low);
  const Mask carry = _mm512_cmplt_epu64_mask(low, a.low);
  const V high = add(a.high, b.high);
  return {_mm512_mask_sub_epi64(high, carry, high, splat(~std::uint64_t{0})), low};
}

OPHRYX_LANES W sub(W a, W b) {
  const Mask borrow = _mm512_cmplt_epu64_mask(a.low, b.low);
  const V high = sub(a.high, b.high);
  return {_mm512_mask_add_epi64(high, borrow, high, splat(~std::uint64_t{0})), sub(a.low, b.low)};
}

// x / 2^kShift, 0 < kShift < 64.
template <int kShift>
OPHRYX_LANES W shift_right(W x) {
  if constexpr (kIfma) {
    return {_mm512_srli_epi64(x.high, kShift), _mm512_shrdi_epi64(x.low, x.high, kShift)};
  } else {
    return {_mm512_srli_epi64(x.high, kShift),
            _mm512_or_si512(_mm512_srli_epi64(x.low, kShift), _mm512_slli_epi64(x.high, 64 - kShift))};
  }
}

// The 64 × 64-bit products. With IFMA from 52-bit digits a = a1 2^52 + a0:
// the columns of 2^52 and 2^104 gather the halves of the four digit
// products (a1 b1 < 2^24 lies in the top column whole), the middle one
// carries into the top one, and the column of 2^0 is a0 b0's low half.
// Without, from the four 32 × 32-bit products, the middle ones carried
// through a column of 2^32.
OPHRYX_LANES W ifma_columns(V a, V b, V& column0) {
  const V digit = splat((std::uint64_t{1} << 52) - 1);
  const V a0 = _mm512_and_si512(a, digit), a1 = _mm512_srli_epi64(a, 52);
  const V b0 = _mm512_and_si512(b, digit), b1 = _mm512_srli_epi64(b, 52);
  const V zero = _mm512_setzero_si512();
  column0 = _mm512_madd52lo_epu64(zero, a0, b0);
  V column1 = _mm512_madd52hi_epu64(zero, a0, b0);
  column1 = _mm512_madd52lo_epu64(column1, a1, b0);
  column1 = _mm512_madd52lo_epu64(column1, a0, b1);
  V column2 = _mm512_madd52lo_epu64(zero, a1, b1);
  column2 = _mm512_madd52hi_epu64(column2, a1, b0);
  column2 = _mm512_madd52hi_epu64(column2, a0, b1);
  column2 = add(column2, _mm512_srli_epi64(column1, 52));
  return {column2, _mm512_and_si512(column1, digit)};  // the top column, the middle one below 2^52
}

OPHRYX_LANES W plain_parts(V a, V b, V& low_part) {
  const V half = splat(0xFFFFFFFF);
  const V a1 = _mm512_srli_epi64(a, 32), b1 = _mm512_srli_epi64(b, 32);
  const V low = _mm512_mul_epu32(a, b), cross1 = _mm512_mul_epu32(a, b1), cross2 = _mm512_mul_epu32(a1, b);
  const V high = _mm512_mul_epu32(a1, b1);
  const V middle =
      add(add(_mm512_srli_epi64(low, 32), _mm512_and_si512(cross1, half)), _mm512_and_si512(cross2, half));
  low_part = _mm512_and_si512(low, half);
  return {add(add(high, _mm512_srli_epi64(cross1, 32)), add(_mm512_srli_epi64(cross2, 32), _mm512_srli_epi64(middle, 32))),
          middle};  // the high word, the column of 2^32 (below 2^34)
}

OPHRYX_LANES W wide(V a, V b) {
  V below;
  if constexpr (kIfma) {
    const W columns = ifma_columns(a, b, below);
    return {_mm512_or_si512(_mm512_srli_epi64(columns.low, 12), _mm512_slli_epi64(columns.high, 40)),
            _mm512_or_si512(below, _mm512_slli_epi64(columns.low, 52))};
  } else {
    const W parts = plain_parts(a, b, below);
    return {parts.high, _mm512_or_si512(below, _mm512_slli_epi64(parts.low, 32))};
  }
}

// floor(a b / 2^64).
OPHRYX_LANES V high(V a, V b) {
  V below;
  if constexpr (kIfma) {
    const W columns = ifma_columns(a, b, below);
    return _mm512_or_si512(_mm512_srli_epi64(columns.low, 12), _mm512_slli_epi64(columns.high, 40));
  } else {
    return plain_parts(a, b, below).high;
  }
}

// `multiply_high(std::uint64_t, u128)`: floor(a b / 2^64) for a 128-bit b,
// truncated as the scalar one is.
OPHRYX_LANES W high(V a, W b) { return add(wide(a, b.high), W{_mm512_setzero_si512(), high(a, b.low)}); }

// The evaluation from the nearest point, step for step that of
// sin_cos_kernel.cpp (`nearest_point_approximation`), each step named as
// there: θ = fixed * 2^-64 from 2^-10 on, the cosine in the lanes of
// `cosine`. The table entries are gathered, four words a lane.
template <class Steps>
OPHRYX_LANES W nearest_point(V fixed, Mask cosine, Steps& steps) {
  const V j = _mm512_srli_epi64(add(fixed, splat(std::uint64_t{1} << 53)), 54);
  const V offset = sub(fixed, _mm512_slli_epi64(j, 54));  // h 2^64, within +-2^53
  const Mask h_negative = _mm512_movepi64_mask(offset);
  const V sign = _mm512_srai_epi64(offset, 63);
  const V a = steps("a", _mm512_slli_epi64(sub(_mm512_xor_si512(offset, sign), sign), 10));
  const auto* table = reinterpret_cast<const long long*>(sin_cos_table::kPointsFromOne);
  const V words = _mm512_slli_epi64(sub(j, splat(1)), 2);  // four words an entry
  const V sine_high = _mm512_i64gather_epi64(words, table, 8);
  const V sine_low = _mm512_i64gather_epi64(add(words, splat(1)), table, 8);
  const V cosine_high = _mm512_i64gather_epi64(add(words, splat(2)), table, 8);
  const V cosine_low = _mm512_i64gather_epi64(add(words, splat(3)), table, 8);
  const W p = steps("p", W{_mm512_mask_blend_epi64(cosine, sine_high, cosine_high),
                           _mm512_mask_blend_epi64(cosine, sine_low, cosine_low)});
  const W q = steps("q", W{_mm512_mask_blend_epi64(cosine, cosine_high, sine_high),
                           _mm512_mask_blend_epi64(cosine, cosine_low, sine_low)});
  const V a2 = steps("a2", high(a, a));
  const V a3 = steps("a3", high(a2, a));
  const V a4 = steps("a4", high(a2, a2));
  const V a5 = steps("a5", high(a3, a2));
  const V a6 = steps("a6", high(a4, a2));
  const V v_fourth = steps("v_fourth", high(a4, steps("kFourth", splat(kFourth))));
  const V v = steps("v", add(sub(a2, v_fourth), high(a6, steps("kSixth", splat(kSixth)))));
  const V w_third = steps("w_third", high(_mm512_slli_epi64(a3, 2), steps("kTwoThirds", splat(kTwoThirds))));
  const V w = steps("w", sub(w_third, high(a5, steps("kFifth", splat(kFifth)))));
  const W pv = steps("pv", shift_right<21>(wide(steps("p_high", p.high), v)));
  const W q_h = steps("q_h", shift_right<10>(high(a, q)));
  const W q_w = steps("q_w", shift_right<34>(wide(steps("q_high", q.high), w)));
  const W q_sine = steps("q_sine", sub(q_h, q_w));
  const W negated = sub(W{_mm512_setzero_si512(), _mm512_setzero_si512()}, q_sine);
  const Mask minus = h_negative ^ cosine;
  const W signed_q{_mm512_mask_blend_epi64(minus, q_sine.high, negated.high),
                   _mm512_mask_blend_epi64(minus, q_sine.low, negated.low)};
  return add(sub(p, pv), signed_q);
}

// The common case of `round_if_decided` for y = value * 2^-128 in [2^-12,
// 1): the double's bits, in the lanes it decides. The leading zeros of
// y's top word come from its conversion to double toward zero, whose
// exponent is exact.
OPHRYX_LANES V rounded(W y, Mask& decided) {
  const Mask nonzero = _mm512_test_epi64_mask(y.high, y.high);
  const __m512d converted = _mm512_cvt_roundepu64_pd(y.high, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  const V biased = _mm512_srli_epi64(_mm512_castpd_si512(converted), 52);  // 1023 + 63 - shift
  const V shift = sub(splat(1086), biased);
  V below;
  if constexpr (kIfma) {
    below = _mm512_shldv_epi64(y.high, y.low, shift);
  } else {
    below = _mm512_or_si512(_mm512_sllv_epi64(y.high, shift),
                            _mm512_srlv_epi64(_mm512_srli_epi64(y.low, 1), sub(splat(63), shift)));
  }
  const V dropped = _mm512_and_si512(below, splat(2047));
  decided = nonzero & _mm512_cmpgt_epu64_mask(sub(dropped, splat(1023)), splat(1));
  const V kept = _mm512_srli_epi64(below, 11);
  const V carry = _mm512_srli_epi64(add(add(dropped, splat(1023)), _mm512_and_si512(kept, splat(1))), 11);
  // exponent -1 - shift, stored as (exponent + 1022) << 52 plus the hidden bit
  return add(_mm512_slli_epi64(sub(biased, splat(65)), 52), add(kept, carry));
}

// The reduction of `reduce` for 2^-10 <= a <= 2^31 (the lanes of `fast`):
// the estimate of q by the same double product, the exact remainder of
// a 2^64 in 128 bits, corrected by one c either way; fixed = θ 2^64, and
// the lanes whose θ is 2^-10 or more.
struct Reduced {
  V quotient, fixed;
  Mask fast;
};

OPHRYX_LANES Reduced reduced(__m512d a, Mask fast) {
  const V constant = splat(kReductionConstant);
  const V bits = _mm512_castpd_si512(a);
  const V m = _mm512_or_si512(_mm512_and_si512(bits, splat((std::uint64_t{1} << 52) - 1)), splat(std::uint64_t{1} << 52));
  const V shift = sub(_mm512_srli_epi64(bits, 52), splat(1011));  // 2 to 43
  const W scaled{_mm512_srlv_epi64(m, sub(splat(64), shift)), _mm512_sllv_epi64(m, shift)};
  const V estimate = _mm512_maskz_cvttpd_epi64(
      fast, _mm512_maskz_mul_pd(fast, a, _mm512_set1_pd(reduction_detail::kInverseC)));  // below 2^32
  const V part_low = _mm512_mul_epu32(estimate, constant);
  const V part_high = _mm512_mul_epu32(estimate, _mm512_srli_epi64(constant, 32));
  const W product = add(W{_mm512_srli_epi64(part_high, 32), part_low}, W{_mm512_setzero_si512(), _mm512_slli_epi64(part_high, 32)});
  const W remainder = sub(scaled, product);  // in (-c, 2c) 2^64
  const Mask below = _mm512_movepi64_mask(remainder.high);
  const Mask above = _mm512_cmpgt_epi64_mask(remainder.high, _mm512_setzero_si512()) |
                     (_mm512_cmpeq_epi64_mask(remainder.high, _mm512_setzero_si512()) &
                      _mm512_cmpge_epu64_mask(remainder.low, constant));
  V r = _mm512_mask_add_epi64(remainder.low, below, remainder.low, constant);
  r = _mm512_mask_sub_epi64(r, above, r, constant);
  V q = _mm512_mask_sub_epi64(estimate, below, estimate, splat(1));
  q = _mm512_mask_add_epi64(q, above, q, splat(1));
  const V fixed = _mm512_mask_sub_epi64(r, _mm512_test_epi64_mask(q, splat(1)), constant, r);  // c - r for an odd q
  return {q, fixed, static_cast<Mask>(fast & _mm512_cmpge_epu64_mask(fixed, splat(std::uint64_t{1} << 54)))};
}

// sin x or cos x of eight values: the bits, in the lanes taken.
OPHRYX_LANES __m512d lane_values(__m512d x, bool cosine_function, Mask& taken) {
  const V sign_bit = splat(std::uint64_t{1} << 63);
  const __m512d a = _mm512_castsi512_pd(_mm512_andnot_si512(sign_bit, _mm512_castpd_si512(x)));
  const Mask in_range = _mm512_cmp_pd_mask(a, _mm512_set1_pd(0x1p-10), _CMP_GE_OQ) &
                        _mm512_cmp_pd_mask(a, _mm512_set1_pd(0x1p31), _CMP_LE_OQ);
  const Reduced reduction = reduced(a, in_range);
  // the octant rule of trig.cpp: cos θ for the octants 1, 2, 5, 6 of sin and
  // the others of cos; sin negated in 4 to 7, cos in 2 to 5
  const V octant = _mm512_and_si512(reduction.quotient, splat(7));
  const Mask swapped = _mm512_test_epi64_mask(add(octant, splat(1)), splat(2));
  const Mask cosine = cosine_function ? static_cast<Mask>(~swapped) : swapped;
  const Mask negated =
      _mm512_test_epi64_mask(cosine_function ? add(octant, splat(2)) : octant, splat(4));
  NoLaneSteps steps;
  Mask decided;
  V bits = rounded(nearest_point(reduction.fixed, cosine, steps), decided);
  bits = _mm512_mask_xor_epi64(bits, negated, bits, sign_bit);
  if (!cosine_function) bits = _mm512_xor_si512(bits, _mm512_and_si512(_mm512_castpd_si512(x), sign_bit));
  taken = reduction.fast & decided;
  return _mm512_castsi512_pd(bits);
}

}  // namespace

// Blocks of eight, the last one masked; each lane not taken (and every lane
// where `declined`) goes to `scalar`, in order.
[[gnu::target(OPHRYX_LANE_TARGET)]] void in_lanes(double* values, std::size_t count, bool cosine,
                                                  double (*scalar)(double), bool declined) {
  for (std::size_t first = 0; first < count; first += 8) {
    const std::size_t lanes = std::min<std::size_t>(8, count - first);
    const auto present = static_cast<Mask>((1U << lanes) - 1);
    const __m512d x = _mm512_maskz_loadu_pd(present, values + first);
    Mask taken;
    const __m512d result = lane_values(x, cosine, taken);
    taken &= declined ? 0 : present;
    _mm512_mask_storeu_pd(values + first, taken, result);
    for (unsigned rest = present & ~taken & 0xFFU; rest != 0; rest &= rest - 1) {
      double& value = values[first + std::countr_zero(rest)];
      value = scalar(value);
    }
  }
}

[[gnu::target(OPHRYX_LANE_TARGET)]] void multiply_wide(const std::uint64_t* a, const std::uint64_t* b,
                                                       std::uint64_t* high, std::uint64_t* low) {
  const W product = wide(_mm512_loadu_si512(a), _mm512_loadu_si512(b));
  _mm512_storeu_si512(high, product.high);
  _mm512_storeu_si512(low, product.low);
}

namespace {

struct Recorder {
  LaneSteps& all;

  [[gnu::target(OPHRYX_LANE_TARGET)]] void add(const char* name, V high, V low, int bits) {
    if (all.count == SinCosSteps::kCapacity) return;
    LaneSteps::Step& step = all.steps[all.count++];
    step.name = name;
    step.bits = bits;
    _mm512_storeu_si512(step.high, high);
    _mm512_storeu_si512(step.low, low);
  }
  [[gnu::target(OPHRYX_LANE_TARGET)]] V operator()(const char* name, V value) {
    add(name, _mm512_setzero_si512(), value, 64);
    return value;
  }
  [[gnu::target(OPHRYX_LANE_TARGET)]] W operator()(const char* name, W value) {
    add(name, value.high, value.low, 128);
    return value;
  }
};

}  // namespace

[[gnu::target(OPHRYX_LANE_TARGET)]] void nearest_point_steps(const std::uint64_t* fixed, unsigned cosine,
                                                             LaneSteps& all, std::uint64_t* result) {
  Recorder steps{all};
  const W y = nearest_point(_mm512_loadu_si512(fixed), static_cast<Mask>(cosine), steps);
  _mm512_storeu_si512(result, y.high);
  _mm512_storeu_si512(result + 8, y.low);
}

#undef OPHRYX_LANES

}  // namespace ophryx::OPHRYX_LANE_FORM

#endif
