/* Prints the entries of a Q15 table and a float table that the build made. */
#include <stdio.h>

#include "cos_q15.h"
#include "half/hsin_q15.h"
#include "sig.h"

int main(void) {
  int i;
  printf("cos_q15_h %d:", cos_q15_h_length);
  for (i = 0; i < cos_q15_h_length; ++i) printf(" %d", cos_q15_h[i]);
  printf("\nhsin_q15_h %d:", hsin_q15_h_length);
  for (i = 0; i < hsin_q15_h_length; ++i) printf(" %d", hsin_q15_h[i]);
  printf("\nsig_h %d:", sig_h_length);
  for (i = 0; i < sig_h_length; ++i) printf(" %.9g", sig_h[i]);
  printf("\n");
  return 0;
}
