# pedigreemm (REML) on the 1,000-animal model of run_bench.sh:
# weight ~ herd + age + (1 | animal), the animal related by the pedigree.
#   Rscript pedigreemm_run.R
# Prints the seconds of the whole estimation (relationship factor and the
# fit) and the REML estimates of the animal and residual variances.
suppressPackageStartupMessages(library(pedigreemm))
ped <- read.table("ped.txt", col.names = c("animal", "sire", "dam", "year"))
d <- read.table("data.txt", col.names = c("animal", "herd", "weight", "age"))
d$herd <- factor(d$herd)
d$animal <- factor(d$animal)
t <- system.time({
  p <- pedigree(sire = ifelse(ped$sire == 0, NA, ped$sire), dam = ifelse(ped$dam == 0, NA, ped$dam),
                label = ped$animal)
  fit <- pedigreemm(weight ~ herd + age + (1 | animal), pedigree = list(animal = p), data = d, REML = TRUE,
                    control = lmerControl(check.nobs.vs.nlev = "ignore", check.nobs.vs.nRE = "ignore"))
})[["elapsed"]]
v <- as.data.frame(VarCorr(fit))
cat(sprintf("seconds %.3f\n", t))
cat(sprintf("estimates %.6f %.6f\n", v$vcov[v$grp == "animal"], v$vcov[v$grp == "Residual"]))
cat(sprintf("minus2logL %.6f\n", -2 * as.numeric(logLik(fit, REML = TRUE))))
