# The kernel's own sensors: whatever libsensors finds on this machine.
#
# A chip of the W83781D family (w83781d, w83782d, w83783s, w83627hf,
# as99127f) is read register for register. Any other chip is read by the
# labels libsensors reports, with your sensors configuration (labels and
# compute lines of /etc/sensors3.conf and /etc/sensors.d/): "Vcore" or
# "CPU Core" feeds the core voltage, "+3.3V", "+5V", "+12V", "5VSB" and
# "Vbat" their inputs, "CPU", "Package id 0", "Tdie" or "Tctl" the processor
# temperature, "SYSTIN" or "System" the board's, and fan1..fan3 the three
# fans. `sensors` shows the names and labels (docs/board-profiles.md has
# the whole list).
source = kernel

# Map an input to another sensor, by name or label: <chip>/<feature or label>.
# Chip names may hold wildcards, as in `sensors`.
#sensor.temp.thr = nvme-*/Composite
#sensor.p12 = nct6798-isa-0290/in4
#sensor.fan.pwr = none
#sensors.config = /etc/sensors3.conf
