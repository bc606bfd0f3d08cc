"""Corrects the mixing of the opl3 emulator's lib/opl3.js, read on standard
input and written to standard output; fails when a line to correct is not
there exactly once (another version of the package)."""
import sys

CORRECTIONS = [
    # An additive channel (CNT 1) sounds both operators at full weight.
    ("""        channelOutput = (op1Output + op2Output) / 2;
    }""",
     """        channelOutput = op1Output + op2Output;
    }"""),
    # Hi-hat, snare drum, tom-tom and cymbal: each operator twice over.
    ("""    channelOutput = (op1Output + op2Output) / 2;

    return this.getInFourChannels(channelOutput);""",
     """    channelOutput = 2 * (op1Output + op2Output);

    return this.getInFourChannels(channelOutput);"""),
    # The bass drum twice over too.
    ("""    if (this.cnt == 1) this.op1.ar = 0;
    return Channel2op.prototype.getChannelOutput.call(this);""",
     """    if (this.cnt == 1) this.op1.ar = 0;
    var output = Channel2op.prototype.getChannelOutput.call(this);
    for (var i = 0; i < 4; i++) output[i] *= 2;
    return output;"""),
]

source = sys.stdin.read().replace("\r\n", "\n")  # the package has CR LF line ends
for old, new in CORRECTIONS:
    if source.count(old) != 1:
        sys.exit("opl3_mixing.py: a line to correct is not in lib/opl3.js once: " +
                 old.strip().splitlines()[0])
    source = source.replace(old, new)
sys.stdout.write(source)
