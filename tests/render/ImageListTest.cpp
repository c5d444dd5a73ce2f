// ImageList: loading the archive's picture records, lookups and the device notices.
#include "ImageTestSupport.h"

#include "archive/Archive.h"
#include "render/ImageList.h"

#include <gtest/gtest.h>

#include <fstream>

namespace pyrelume {
namespace {

using test::Header;
using test::TestRecord;
using test::UniformRecord;

// One flat colour is enough, because the tests of the list look at names, states, formats and
// texture counts, not at pixel values.
std::vector<std::uint8_t> Picture(int width = 4, int height = 4, int count = 1) {
    return UniformRecord(Header(ipcA8R8G8B8, width, height, count), 0xFF102030);
}

// Dropping 3 bytes removes less than one 4-byte pixel. The 33-byte header stays whole and still
// promises 64 bytes of rows, but only 61 follow.
std::vector<std::uint8_t> RowsCutShort() {
    auto data = Picture();
    data.erase(data.end() - 3, data.end());
    return data;
}

class ImageListTest : public ::testing::Test {
protected:
    // Writes the records as an archive and points `archive` at it.
    void Use(const std::vector<TestRecord>& records) {
        path = folder.File("pictures.bas");
        test::WriteArchive(path, records);
        // The loop over damaged pictures calls Use again with the same path. Setting the name each
        // time makes the archive reread its table on the next open instead of keeping the records
        // of the turn before.
        archive.SetFileName(path);
        archive.SetOpenMode(opReadOnly);
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i)
            names.push_back(list.ImageAt(i)->Name());
        return names;
    }

    test::TempFolder folder;
    std::string path;
    test::RecordingDevice rig;
    Archive archive;
    // Declared after rig because it takes the address of rig.device. Members are destroyed in
    // reverse order, so the list goes before the device it is attached to.
    ImageList list{&rig.device};
};

TEST_F(ImageListTest, LoadsEveryPictureRecordInTableOrder) {
    // Records of types 2 and 3 stand between the pictures, so list positions and record numbers
    // drift apart: third.image is record 4 but image 2.
    Use({{"first.image", ImageRecordType, Picture(4, 4)},
         {"effect.pss", 2, std::vector<std::uint8_t>(136, 0)},
         {"second.image", ImageRecordType, Picture(8, 2, 2)},
         {"music.ogg", 3, {1, 2, 3}},
         {"third.image", ImageRecordType, Picture(1, 1)}});
    ASSERT_TRUE(list.LoadFromArchive(archive));
    EXPECT_EQ(Names(), (std::vector<std::string>{"first.image", "second.image", "third.image"}));
    EXPECT_EQ(list.ImageAt(1)->TextureWidth(), 8);
    EXPECT_EQ(list.ImageAt(1)->TextureCount(), 2);
    EXPECT_EQ(list.ImageAt(1)->TextureState(), tsReady);
    // One texture for the first picture, two for the second and one for the third.
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 4);
    // The valid indices are 0 to 2. One step outside at either end gives null.
    EXPECT_EQ(list.ImageAt(-1), nullptr);
    EXPECT_EQ(list.ImageAt(3), nullptr);
}

TEST_F(ImageListTest, ArchiveWithoutPicturesLoadsNothingAndSucceeds) {
    Use({{"effect.pss", 2, std::vector<std::uint8_t>(136, 0)}});
    EXPECT_TRUE(list.LoadFromArchive(archive));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.ImageAt(0), nullptr);
}

TEST_F(ImageListTest, MissingArchiveFails) {
    // The file is never written. The failure is expected from the two calls that need the records,
    // and neither may leave a half-made image in the list.
    archive.SetFileName(folder.File("absent.bas"));
    archive.SetOpenMode(opReadOnly);
    EXPECT_FALSE(list.LoadFromArchive(archive));
    EXPECT_FALSE(list.AddFromArchive("a.image", archive, aqHigh, alFull));
    EXPECT_EQ(list.Count(), 0);
}

// A damaged picture between two good ones: the first stays, the last is never tried.
TEST_F(ImageListTest, LoadingStopsAtTheFirstDamagedPicture) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> data;
    };
    auto badCode = Picture();
    // Byte 0 of a record is its pixel code. The codes run from 0 to 10, so 11 is the first one
    // past the end.
    badCode[0] = 11;
    // Each case breaks at a different stage: the rows, a header of 20 bytes instead of 33, the
    // pixel code, and a pattern 5 wide on a texture 4 wide.
    const std::vector<Case> cases = {
        {"rows cut short", RowsCutShort()},
        {"header cut short", std::vector<std::uint8_t>(20, 1)},
        {"pixel code 11", badCode},
        {"pattern wider than texture", UniformRecord(Header(ipcA8, 4, 4, 1, 5, 4, 4, 4))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, good.image from the turn before would still be counted among the names and
        // the live textures.
        list.RemoveAll();
        Use({{"good.image", ImageRecordType, Picture()},
             {"damaged.image", ImageRecordType, c.data},
             {"later.image", ImageRecordType, Picture()}});
        EXPECT_FALSE(list.LoadFromArchive(archive));
        EXPECT_EQ(Names(), std::vector<std::string>{"good.image"});
        // The one live texture belongs to good.image, so the damaged picture left neither an image
        // nor a texture behind.
        EXPECT_EQ(rig.graphics.LiveTextureCount(), 1);
    }
}

// Here the picture data was valid when written. It is the stored record that gets spoiled, so the
// failure comes from reading the archive, not from checking the picture.
TEST_F(ImageListTest, RecordThatCannotBeReadStopsLoading) {
    Use({{"good.image", ImageRecordType, Picture()},
         {"corrupt.image", ImageRecordType, Picture(16, 16)},
         {"later.image", ImageRecordType, Picture()}});
    // Spoil the stored payload of the second record (behind its 44-byte header).
    ASSERT_TRUE(archive.OpenArchive());
    // Index 1 is corrupt.image. The archive had to be opened first, so that the table with its
    // offset and stored size is there.
    const RecordInfo* info = archive.RecordInfoAt(1);
    ASSERT_NE(info, nullptr);
    {
        // Opening for both reading and writing keeps the existing contents, so the bytes are
        // overwritten in place. The inner scope closes the file, which flushes the change before
        // the archive reads it again.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(info->Offset + 44 + info->StoredSize / 2);
        file.put('\x5A').put('\xA5').put('\x00');
    }
    archive.SetFileName(path); // reread the table on the next open
    EXPECT_FALSE(list.LoadFromArchive(archive));
    EXPECT_EQ(Names(), std::vector<std::string>{"good.image"});
}

TEST_F(ImageListTest, OnlyPictureRecordsBecomeImages) {
    // palace.image holds valid picture data under type 2, so the record type alone decides, not
    // the name or the contents.
    Use({{"palace.image", 2, Picture()}, {"qorbix.image", ImageRecordType, Picture()}});
    ASSERT_TRUE(list.LoadFromArchive(archive));
    EXPECT_EQ(list.ImageByName("palace.image"), nullptr);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_FALSE(list.AddFromArchive("palace.image", archive, aqHigh, alFull));
    EXPECT_FALSE(list.AddFromArchive("nothing.image", archive, aqHigh, alFull));
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ImageListTest, NamesMatchWithoutRegardToLetterCase) {
    Use({{"Palace.Image", ImageRecordType, Picture()},
         {"qorbix.image", ImageRecordType, Picture()}});
    ASSERT_TRUE(list.LoadFromArchive(archive));
    EXPECT_EQ(list.ImageByName("palace.image"), list.ImageAt(0));
    EXPECT_EQ(list.ImageByName("PALACE.IMAGE"), list.ImageAt(0));
    EXPECT_EQ(list.ImageByName("QorBix.IMAGE"), list.ImageAt(1));
    // One letter short of a stored name: a prefix does not count as a match.
    EXPECT_EQ(list.ImageByName("palace.imag"), nullptr);
    EXPECT_EQ(list.ImageByName(""), nullptr);
}

TEST_F(ImageListTest, ArchiveLoadEventSteersEachPicture) {
    Use({{"a.image", ImageRecordType, Picture()},
         {"skip.image", ImageRecordType, Picture()},
         {"b.image", ImageRecordType, Picture()}});
    std::vector<std::pair<std::string, int>> calls;
    list.OnArchiveLoad = [&](ImageList& sender, const std::string& key, int index, bool& accept,
                             std::string& name, ImageQuality& quality, AlphaLevel& alpha) {
        EXPECT_EQ(&sender, &list);
        // The arguments arrive filled with the defaults, so a handler that changes nothing gets
        // the picture under its own key, in high quality with full alpha.
        EXPECT_TRUE(accept);
        EXPECT_EQ(name, key);
        EXPECT_EQ(quality, aqHigh);
        EXPECT_EQ(alpha, alFull);
        calls.emplace_back(key, index);
        if (key == "skip.image") accept = false;
        if (key == "b.image") {
            name = "renamed";
            quality = aqLow;
            alpha = alNone;
        }
    };
    ASSERT_TRUE(list.LoadFromArchive(archive));
    // The index is the position the picture would take in the list, not its record number.
    // Refusing skip.image leaves position 1 free, so b.image is offered 1 as well.
    EXPECT_EQ(calls, (std::vector<std::pair<std::string, int>>{
                         {"a.image", 0}, {"skip.image", 1}, {"b.image", 1}}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.image", "renamed"}));
    // Low quality without alpha turns the stored A8R8G8B8 into R3G3B2, which shows that the
    // handler's choices reach the texture.
    EXPECT_EQ(list.ImageAt(1)->TextureFormat(), Format::R3G3B2);
}

TEST_F(ImageListTest, ImagesTakeTheListsMipMapping) {
    Use({{"a.image", ImageRecordType, Picture()}});
    list.SetMipMappping(false);
    ASSERT_TRUE(list.AddFromArchive("a.image", archive, aqHigh, alFull));
    // The setting is taken when an image is added. Turning it on now affects the second image,
    // while the first keeps its single level.
    list.SetMipMappping(true);
    ASSERT_TRUE(list.AddFromArchive("A.IMAGE", archive, aqHigh, alFull));
    EXPECT_EQ(rig.graphics.FindTexture(list.ImageAt(0)->TextureAt(0))->levels, 1);
    EXPECT_EQ(rig.graphics.FindTexture(list.ImageAt(1)->TextureAt(0))->levels, 0);
    // The lookup ignores letter case, but the image keeps the spelling it was asked for. The same
    // record may also be added twice.
    EXPECT_EQ(list.ImageAt(1)->Name(), "A.IMAGE");
}

TEST_F(ImageListTest, AddRemoveAndIndex) {
    Image* a = list.AddImage();
    Image* b = list.AddImage();
    Image* c = list.AddImage();
    EXPECT_EQ(a->Name(), "[unnamed]");
    EXPECT_EQ(list.IndexOfImage(c), 2);
    list.RemoveImage(1);
    EXPECT_EQ(list.Count(), 2);
    // Removing an image closes the gap, so c moves from index 2 to 1. An index kept across a
    // removal may then point at another image.
    EXPECT_EQ(list.ImageAt(1), c);
    // b serves only as an address to search for here and is not followed after its removal.
    EXPECT_EQ(list.IndexOfImage(b), -1);
    EXPECT_EQ(list.IndexOfImage(nullptr), -1);
    // With two images left, 2 is one past the end. Indices out of range are ignored and remove
    // nothing.
    list.RemoveImage(2);
    list.RemoveImage(-1);
    EXPECT_EQ(list.Count(), 2);
    list.RemoveAll();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(ImageListTest, DeviceNotices) {
    Use({{"a.image", ImageRecordType, Picture()}, {"b.image", ImageRecordType, Picture()}});
    ASSERT_TRUE(list.LoadFromArchive(archive));
    // Only the second picture gives up its textures on a loss, so one pass through lost and reset
    // covers both ways of behaving.
    list.ImageAt(1)->SetReleaseOnLoss(true);
    const TextureId kept = list.ImageAt(0)->TextureAt(0);

    for (DeviceNotice n : {NoticeInitialize, NoticeBeginScene, NoticeEndScene})
        EXPECT_TRUE(list.HandleNotice(n));
    EXPECT_TRUE(list.HandleNotice(NoticeLost));
    EXPECT_EQ(list.ImageAt(0)->TextureState(), tsReady);
    // The same id as before shows that the texture was kept, not released and made again.
    EXPECT_EQ(list.ImageAt(0)->TextureAt(0), kept);
    EXPECT_EQ(list.ImageAt(1)->TextureState(), tsReleased);
    // The reset brings the released picture back to ready without another load from the archive.
    EXPECT_TRUE(list.HandleNotice(NoticeReset));
    EXPECT_EQ(list.ImageAt(1)->TextureState(), tsReady);
    EXPECT_EQ(list.ImageAt(0)->TextureAt(0), kept);

    // Finalising the device frees every picture and its textures.
    EXPECT_EQ(list.Publisher(), &rig.device);
    ASSERT_TRUE(rig.device.Finalize());
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(rig.graphics.LiveTextureCount(), 0);
}

TEST_F(ImageListTest, ListDoesNotMakeDeviceStartFail) {
    test::RecordingDevice other;
    ImageList second(&other.device);
    // Finalising first makes the next call a fresh start with the list already attached, so the
    // list's answer to the start notice counts towards the result.
    ASSERT_TRUE(other.device.Finalize());
    EXPECT_TRUE(other.device.Initialize());
}

} // namespace
} // namespace pyrelume
