// Dense helpers: the products on small hand-worked matrices, the in-place
// element-wise routines, and the print layout to the character.
#include "linalg/dense.h"

#include <gtest/gtest.h>

#include <string>

#include "test_common.h"

namespace {

// === Print layout (expected text written out by hand)

TEST(DensePrint, IdentityOneRowPerLine) {
  const double I[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const std::string out = test::CaptureStdout([&] { dmat_print("M", I, 3, 3); });
  EXPECT_EQ(out,
            "\nM"
            "\n    1.000000     0.000000     0.000000 "
            "\n    0.000000     1.000000     0.000000 "
            "\n    0.000000     0.000000     1.000000 ");
}

TEST(DensePrint, SevenValuesFiveToALine) {
  const double x[7] = {1, 2, 3, 4, 5, 6, 7.5};
  const std::string out = test::CaptureStdout([&] { dvec_print("v", x, 7); });
  EXPECT_EQ(out,
            "\nv"
            "\n    1.000000     2.000000     3.000000     4.000000     5.000000 "
            "\n    6.000000     7.500000 ");
}

TEST(DensePrint, RowOfSevenContinuesOnNextLine) {
  // Also: a value wider than the field is not cut, a tiny negative value
  // keeps its sign, and rounding to six decimals.
  const double A[14] = {1, 2, 3, 4, 5, 6, 7, -3.14159265, 1234567.5, -1e-7, 0.5, 100, 42, -7};
  const std::string out = test::CaptureStdout([&] { dmat_print("A", A, 2, 7); });
  EXPECT_EQ(out,
            "\nA"
            "\n    1.000000     2.000000     3.000000     4.000000     5.000000 "
            "\n    6.000000     7.000000 "
            "\n   -3.141593 1234567.500000    -0.000000     0.500000   100.000000 "
            "\n   42.000000    -7.000000 ");
}

TEST(DensePrint, ZeroDimensionsPrintOnlyTheLabel) {
  const double A[1] = {9};
  EXPECT_EQ(test::CaptureStdout([&] { dmat_print("Z", A, 0, 3); }), "\nZ");
  EXPECT_EQ(test::CaptureStdout([&] { dmat_print("Z", A, 2, 0); }), "\nZ");
  EXPECT_EQ(test::CaptureStdout([&] { dvec_print("z", A, 0); }), "\nz");
}

TEST(DensePrint, ConsecutiveBlocksStartOnFreshLines) {
  const double a[1] = {1}, b[1] = {-2};
  const std::string out = test::CaptureStdout([&] {
    dvec_print("a", a, 1);
    dmat_print("b", b, 1, 1);
  });
  EXPECT_EQ(out, "\na\n    1.000000 \nb\n   -2.000000 ");
}

// === Products
// A (2x3) and B (3x2) with products worked out by hand.
const double kA[6] = {1, 2, 3, 4, 5, 6};
const double kB[6] = {7, 8, 9, 10, 11, 12};

TEST(DenseProduct, MultMatchesHandResult) {
  double T[4] = {-1, -1, -1, -1};
  dmat_mult(kA, kB, 2, 3, 2, T);
  const double expect[4] = {58, 64, 139, 154};
  EXPECT_MATRIX_NEAR(T, expect, 2, 2, 0.0);
}

TEST(DenseProduct, TransposedFormsAgreeWithExplicitTranspose) {
  double At[6], Bt[6];
  dmat_transpose(kA, 2, 3, At);
  const double At_expect[6] = {1, 4, 2, 5, 3, 6};
  EXPECT_MATRIX_NEAR(At, At_expect, 3, 2, 0.0);
  dmat_transpose(kB, 3, 2, Bt);

  // A B^T with B^T^T = B: A (2x3) times Bt^T where Bt is 2x3.
  double T1[4], T2[4];
  dmat_mult_abt(kA, Bt, 2, 3, 2, T1);
  dmat_mult(kA, kB, 2, 3, 2, T2);
  EXPECT_MATRIX_NEAR(T1, T2, 2, 2, 0.0);

  // A^T B' with A 2x3 and B' = A: gives A^T A (3x3).
  double G1[9], G2[9];
  dmat_mult_atb(kA, kA, 2, 3, 3, G1);
  dmat_mult(At, kA, 3, 2, 3, G2);
  const double G_expect[9] = {17, 22, 27, 22, 29, 36, 27, 36, 45};
  EXPECT_MATRIX_NEAR(G1, G_expect, 3, 3, 0.0);
  EXPECT_MATRIX_NEAR(G2, G_expect, 3, 3, 0.0);
}

TEST(DenseProduct, MatrixVector) {
  const double x3[3] = {1, -1, 2};
  const double x2[2] = {2, -1};
  double y2[2] = {-9, -9}, y3[3] = {-9, -9, -9};
  dmat_vec_mult(kA, x3, 2, 3, y2);
  const double y2_expect[2] = {5, 11};
  EXPECT_ARRAY_NEAR(y2, y2_expect, 2, 0.0);
  dmat_t_vec_mult(kA, x2, 2, 3, y3);
  const double y3_expect[3] = {-2, -1, 0};
  EXPECT_ARRAY_NEAR(y3, y3_expect, 3, 0.0);
}

TEST(DenseProduct, EmptyResultWritesNothing) {
  double T[4] = {-1, -1, -1, -1};
  dmat_mult(kA, kB, 0, 3, 2, T);
  dmat_mult_abt(kA, kB, 2, 3, 0, T);
  dmat_vec_mult(kA, kB, 0, 3, T);
  const double untouched[4] = {-1, -1, -1, -1};
  EXPECT_ARRAY_NEAR(T, untouched, 4, 0.0);
}

// === Element-wise routines, in place

TEST(DenseElementwise, ScaleAddSubCopyInPlace) {
  double M[6] = {1, 2, 3, 4, 5, 6};
  dmat_scale(M, 2.0, 2, 3, M);
  const double doubled[6] = {2, 4, 6, 8, 10, 12};
  EXPECT_MATRIX_NEAR(M, doubled, 2, 3, 0.0);
  dmat_add(M, kA, 2, 3, M);
  const double tripled[6] = {3, 6, 9, 12, 15, 18};
  EXPECT_MATRIX_NEAR(M, tripled, 2, 3, 0.0);
  dmat_sub(M, kA, 2, 3, M);
  EXPECT_MATRIX_NEAR(M, doubled, 2, 3, 0.0);
  double C[6] = {};
  dmat_copy(M, 2, 3, C);
  EXPECT_MATRIX_NEAR(C, doubled, 2, 3, 0.0);

  double v[3] = {1, 2, 3};
  const double u[3] = {10, 20, 30};
  dvec_add(v, u, 3, v);
  dvec_sub(v, u, 3, v);
  dvec_scale(v, 3, -0.5, v);
  const double v_expect[3] = {-0.5, -1, -1.5};
  EXPECT_ARRAY_NEAR(v, v_expect, 3, 0.0);
}

TEST(DenseElementwise, AddOuterAccumulates) {
  double A[4] = {1, 0, 0, 1};
  const double x[2] = {1, 3};
  dmat_add_outer(A, x, 2);
  dmat_add_outer(A, x, 2);
  const double expect[4] = {3, 6, 6, 19};
  EXPECT_MATRIX_NEAR(A, expect, 2, 2, 0.0);
}

}  // namespace
