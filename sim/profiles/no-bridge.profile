# No supported south bridge on PCI bus 0: detection fails before the chip.
bridge = none
