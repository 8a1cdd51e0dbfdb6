// Block expansion from the inside: what is sized and copied, and when.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "drawing_reader/DxfFileParse.h"
#include "shared/DxfErrorTexts.h"
#include "tests/support/ExpandingFiles.h"

using namespace DxfParse;

namespace {

// The whole expansion, the drawing's own INSERTs included, is sized before anything is copied:
// beyond the limit no block has been expanded.
TEST(BlockExpansion, TheWholeExpansionIsSizedBeforeCopying) {
  auto blocks = std::vector<std::unique_ptr<CBlockEntity>>();
  for (int i = 0; i <= 3; ++i) {
    auto b = std::make_unique<CBlockEntity>();
    b->name = "L" + std::to_string(i);
    for (int k = 0; k < 10; ++k) {
      if (i == 0) {
        auto p = createEntityReader("POINT");
        DxfGroupReader g;
        g.setData("0\nPOINT\n8\n0\n10\n1\n20\n2\n0\nEOF\n");
        g.readGroup();
        ASSERT_TRUE(p->read(g));
        b->readers.push_back(std::move(p));
      } else {
        auto ins = std::make_unique<CInsertEntityRW>();
        ins->blockName = "L" + std::to_string(i - 1);
        b->readers.push_back(std::move(ins));
      }
    }
    blocks.push_back(std::move(b));
  }
  // Each L3 is 10000 points; 1000 INSERTs of it in the drawing are 10 million.
  ExpansionSize budget;
  const std::vector<std::size_t> uses = {0, 0, 0, 1000};
  try {
    expandNestedBlocks(blocks, budget, &uses);
    ADD_FAILURE() << "no error";
  } catch (const CDxfFileParseException& e) {
    EXPECT_EQ(e.code, DxfErrTooLarge);
  }
  EXPECT_EQ(budget.entities, 0u);
  EXPECT_EQ(budget.weight, 0u);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(blocks[i]->readers.size(), 10u);
    EXPECT_TRUE(blocks[i]->readers[0]->isInsert()) << "block " << i << " was expanded";
  }
  // Within the limit the same blocks expand; an unreached one stays as it is.
  const std::vector<std::size_t> few = {0, 0, 3, 0};
  EXPECT_TRUE(expandNestedBlocks(blocks, budget, &few));
  EXPECT_EQ(blocks[2]->readers.size(), 1000u);
  EXPECT_TRUE(blocks[3]->readers[0]->isInsert());
}

// Blocks may copy out the floor of an import and as much again as the file states: 2 kB of
// nested blocks placing 1 800 000 lines is refused before anything is copied, and the weight
// says what it asked for; an honest file reads whole with what its curves sample into at least.
TEST(BlockExpansion, AFileMayCopyTheFloorAndWhatItStates) {
  CDxfFileParse grid;
  grid.parseText(k7mtest::gridNestedBlocksDxf());
  EXPECT_EQ(grid.getErrorCode(), DxfErrTooLarge);
  EXPECT_TRUE(grid.getEntities().empty());
  const DxfImportWeight asked = grid.getImportWeight();
  EXPECT_GE(asked.entities, 1'800'000u);
  EXPECT_EQ(asked.allowed.entities, kExpansionEntities + asked.statedEntities);

  CDxfFileParse honest;
  honest.parseText(k7mtest::honestCirclesDxf());
  EXPECT_EQ(honest.getErrorCode(), 0);
  EXPECT_EQ(honest.getEntities().size(), 4u * k7mtest::kHonestCircles);
  const DxfImportWeight weight = honest.getImportWeight();
  EXPECT_EQ(weight.statedEntities, 4u * k7mtest::kHonestCircles);
  EXPECT_GT(weight.outlinePoints, 8'000'000u);
  EXPECT_LE(weight.outlinePoints, weight.allowed.points);
}

}  // namespace
