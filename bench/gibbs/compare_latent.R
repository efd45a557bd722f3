# Posterior mean of the animal variance on the liability scale with the
# residual variance at 1, from the samples of QORN and of MCMCglmm, each
# with its Monte Carlo error (posterior SD over the square root of coda's
# effective sample size), and the difference in units of the two errors
# combined. QORN fixes the binary residual at 1; for a categorical trait it
# fixes the first and last thresholds at 0 and 1 and samples the residual
# variance, so each of its rounds is put on MCMCglmm's scale (residual 1,
# first cut-point 0) by dividing the animal variance by the residual.
#   Rscript compare_latent.R QORN_SAMPLES MCMCGLMM_SAMPLES
suppressPackageStartupMessages(library(coda))
a <- commandArgs(trailingOnly = TRUE)
g <- read.table(a[1])  # gib.samples: round, matrix, row, column, value, flag
q <- g$V5[g$V2 == 1] / g$V5[g$V2 == 2]
m <- as.matrix(read.table(a[2]))[, 1]
summ <- function(x) {
  ess <- unname(effectiveSize(mcmc(x)))
  c(mean = mean(x), sd = sd(x), ess = ess, mce = sd(x) / sqrt(ess))
}
s <- summ(q); t <- summ(m)
z <- (s[["mean"]] - t[["mean"]]) / sqrt(s[["mce"]]^2 + t[["mce"]]^2)
cat(sprintf("%-9s %10s %10s %9s %8s %9s   %10s %9s %8s %9s  %7s\n", "variance", "", "QORN mean",
            "SD", "ESS", "MC error", "MCMCglmm", "SD", "ESS", "MC error", "z"))
cat(sprintf("%-9s %10s %10.4f %9.4f %8.1f %9.4f   %10.4f %9.4f %8.1f %9.4f  %7.2f\n", "animal",
            sprintf("n=%d/%d", length(q), length(m)), s[["mean"]], s[["sd"]], s[["ess"]], s[["mce"]],
            t[["mean"]], t[["sd"]], t[["ess"]], t[["mce"]], z))
