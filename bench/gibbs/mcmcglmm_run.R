# MCMCglmm on the animal model of run_bench.sh: weight ~ herd + age, animal
# random with the pedigree, the inverse-Wishart priors of the QORN run.
#   Rscript mcmcglmm_run.R ROUNDS BURNIN VA VE NU SEED OUT
# Prints "seconds S" (the sampler call) and writes the samples of the
# animal and residual variances, one round a line, to OUT.
suppressPackageStartupMessages(library(MCMCglmm))
a <- commandArgs(trailingOnly = TRUE)
rounds <- as.integer(a[1]); burnin <- as.integer(a[2])
va <- as.numeric(a[3]); ve <- as.numeric(a[4]); nu <- as.numeric(a[5])
set.seed(as.integer(a[6]))
ped <- read.table("ped.txt", col.names = c("animal", "sire", "dam", "year"))
pedigree <- data.frame(animal = ped$animal, dam = ifelse(ped$dam == 0, NA, ped$dam),
                       sire = ifelse(ped$sire == 0, NA, ped$sire))
d <- read.table("data.txt", col.names = c("animal", "herd", "weight", "age"))
d$animal <- factor(d$animal, levels = ped$animal)
d$herd <- factor(d$herd)
# QORN's prior of a variance with df nu and prior value v is the inverse
# Wishart with scale (nu - 2) v and nu degrees of freedom; MCMCglmm's
# list(V, nu) has scale nu V.
prior <- list(R = list(V = (nu - 2) * ve / nu, nu = nu),
              G = list(G1 = list(V = (nu - 2) * va / nu, nu = nu)))
t <- system.time(m <- MCMCglmm(weight ~ herd + age, random = ~animal, pedigree = pedigree, data = d,
                               prior = prior, nitt = rounds + burnin, burnin = burnin, thin = 1,
                               verbose = FALSE))[["elapsed"]]
cat(sprintf("seconds %.3f\n", t))
write.table(as.matrix(m$VCV)[, c("animal", "units")], a[7], row.names = FALSE, col.names = FALSE)
