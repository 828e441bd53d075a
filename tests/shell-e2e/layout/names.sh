# The 80-character names the layout sweep seeds and its probe checks (sourced
# by build.sh and run.sh).
long() { python3 -c 'import sys; w=sys.argv[1]+" "; t=(w*9)[:80]; print(t[:79]+"x" if t.endswith(" ") else t)' "$1"; }
bot=$(long "Archibald Montgomery Fitzgerald Worthington")
mission=$(long "Launch the redesigned onboarding flow")
channel=$(long "cross-team-launch-coordination")
kesta=$(long "Quarterly planning and operations kesta")
