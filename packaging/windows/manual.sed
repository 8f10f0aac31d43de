# The manuals as the Windows download shows them: examples as cmd takes them
# (double quotes), the regional settings for the locale's variables, the
# schema beside the programs (krxexport's manual begins its examples with the
# drop, manual-drop.mdoc).
/^\.Dl /s/'/\\(dq/g
s/^\.Pq Ev LC_TIME , LC_NUMERIC \([,;]\)$/(the regional settings)\1/
s/^\.Pq Ev LC_COLLATE \([,;]\)$/(the regional settings)\1/
/^\.Pa share\/doc\/krx-tools\/$/{
N
N
s/.*\n\.Pq Pa docs\/ No in the sources ;$/the folder of the programs;/
}
/^Tabs as separator, tabs inside values turned into spaces:$/{
N
s/.*/Tabs as separator, tabs inside values turned into spaces (in a batch file, a real tab between the quotes):\
.Dl krx2csv catalog.krx catalog.tsv \\(dq\t\\(dq \\(dq \\(dq/
}
