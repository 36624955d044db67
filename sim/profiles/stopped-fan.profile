# The processor fan has stopped (its counter overflows: register 0x28 reads 255).
fan.cpu = 0
