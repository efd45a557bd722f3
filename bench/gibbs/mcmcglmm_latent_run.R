# MCMCglmm on the latent-trait models of run_latent_bench.sh: a binary or
# a three-category trait ~ herd + age, animal random with the pedigree,
# family "threshold" with the residual variance fixed at 1, the
# inverse-Wishart prior of the QORN run on the animal variance.
#   Rscript mcmcglmm_latent_run.R ROUNDS BURNIN VA NU SEED OUT
# Prints "seconds S" (the sampler call) and writes the samples of the
# animal variance (and, with three categories, of the free cut-point),
# one round a line, to OUT.
suppressPackageStartupMessages(library(MCMCglmm))
a <- commandArgs(trailingOnly = TRUE)
rounds <- as.integer(a[1]); burnin <- as.integer(a[2])
va <- as.numeric(a[3]); nu <- as.numeric(a[4])
set.seed(as.integer(a[5]))
ped <- read.table("ped.txt", col.names = c("animal", "sire", "dam", "year"))
pedigree <- data.frame(animal = ped$animal, dam = ifelse(ped$dam == 0, NA, ped$dam),
                       sire = ifelse(ped$sire == 0, NA, ped$sire))
d <- read.table("data.txt", col.names = c("animal", "herd", "y", "age"))
d$animal <- factor(d$animal, levels = ped$animal)
d$herd <- factor(d$herd)
# Categories 1..K (binary 0/1 becomes 1/2): MCMCglmm's ordinal response.
d$y <- ordered(d$y)
# QORN's prior of a variance with df nu and prior value v is the inverse
# Wishart with scale (nu - 2) v and nu degrees of freedom; MCMCglmm's
# list(V, nu) has scale nu V.
prior <- list(R = list(V = 1, fix = 1), G = list(G1 = list(V = (nu - 2) * va / nu, nu = nu)))
t <- system.time(m <- MCMCglmm(y ~ herd + age, random = ~animal, pedigree = pedigree, data = d,
                               family = "threshold", prior = prior, nitt = rounds + burnin,
                               burnin = burnin, thin = 1, verbose = FALSE))[["elapsed"]]
cat(sprintf("seconds %.3f\n", t))
out <- as.matrix(m$VCV)[, "animal", drop = FALSE]
if (!is.null(m$CP) && ncol(m$CP) > 1) out <- cbind(out, as.matrix(m$CP)[, 2])
write.table(out, a[6], row.names = FALSE, col.names = FALSE)
