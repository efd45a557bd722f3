# Posterior means of the animal and residual variances from the samples of
# QORN and of MCMCglmm, each with its Monte Carlo error (posterior SD over
# the square root of coda's effective sample size), and the difference in
# units of the two errors combined.
#   Rscript compare.R QORN_SAMPLES MCMCGLMM_SAMPLES
suppressPackageStartupMessages(library(coda))
a <- commandArgs(trailingOnly = TRUE)
g <- read.table(a[1])  # gib.samples: round, matrix, row, column, value, flag
q <- cbind(g$V5[g$V2 == 1], g$V5[g$V2 == 2])
m <- as.matrix(read.table(a[2]))
summ <- function(x) {
  ess <- unname(effectiveSize(mcmc(x)))
  c(mean = mean(x), sd = sd(x), ess = ess, mce = sd(x) / sqrt(ess))
}
cat(sprintf("%-9s %8s %12s %9s %8s %9s   %12s %9s %8s %9s  %7s\n", "variance", "", "QORN mean", "SD", "ESS",
            "MC error", "MCMCglmm", "SD", "ESS", "MC error", "z"))
for (k in 1:2) {
  s <- summ(q[, k]); t <- summ(m[, k])
  z <- (s[["mean"]] - t[["mean"]]) / sqrt(s[["mce"]]^2 + t[["mce"]]^2)
  cat(sprintf("%-9s %8s %12.4f %9.4f %8.1f %9.4f   %12.4f %9.4f %8.1f %9.4f  %7.2f\n",
              c("animal", "residual")[k], sprintf("n=%d/%d", nrow(q), nrow(m)), s[["mean"]], s[["sd"]],
              s[["ess"]], s[["mce"]], t[["mean"]], t[["sd"]], t[["ess"]], t[["mce"]], z))
}
