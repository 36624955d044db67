# A dual-processor board with only the first socket filled.
cpu1.vcore = 0
