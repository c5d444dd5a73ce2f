/* Writes tone.ogg: 0.25 s of a 440 Hz sine at half scale, mono, 44100 Hz, Ogg Vorbis.
 * The fixture of the sound tests; rebuild it with
 *   cc make_tone_ogg.c -o make_tone_ogg -lvorbisenc -lvorbis -logg -lm && ./make_tone_ogg tone.ogg
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <vorbis/vorbisenc.h>

/* Encodes a generated sine in one pass: main sets up the encoder, queues three header packets,
   submits all samples at once and drains the resulting blocks into packets. Here the queued
   packets go to the file as Ogg pages; a nonzero flush also forces out a page that is only partly
   filled. */
static void write_pages(ogg_stream_state* os, FILE* out, int flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
        fwrite(page.header, 1, (size_t)page.header_len, out);
        fwrite(page.body, 1, (size_t)page.body_len, out);
    }
}

int main(int argc, char** argv) {
    /* A quarter of a second is 44100 / 4 = 11025 frames. */
    const int rate = 44100, frames = rate / 4;
    FILE* out = fopen(argc > 1 ? argv[1] : "tone.ogg", "wb");
    if (!out) return 1;

    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.1f) != 0) return 1;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);

    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    /* Flushing here makes the audio start on a fresh page, as Ogg Vorbis requires. */
    write_pages(&os, out, 1);

    float** buffer = vorbis_analysis_buffer(&vd, frames);
    for (int i = 0; i < frames; ++i)
        buffer[0][i] = 0.5f * sinf(2.0f * 3.14159265f * 440.0f * (float)i / (float)rate);
    vorbis_analysis_wrote(&vd, frames);
    /* A count of zero marks the end of input, so the encoder releases its last blocks and flags
       the final packet as end of stream. */
    vorbis_analysis_wrote(&vd, 0);

    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, NULL);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &packet)) {
            ogg_stream_packetin(&os, &packet);
            write_pages(&os, out, 0);
        }
    }
    write_pages(&os, out, 1);

    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return fclose(out) == 0 ? 0 : 1;
}
