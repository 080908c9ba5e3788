-- SPDX-License-Identifier: MIT
-- Copyright (c) 2026 The tavo_cctv authors
-- The man pages are the guides less what only a reader of the source tree
-- can use: the blocks between the two comments
--   <!-- source tree -->  and  <!-- end source tree -->
-- (each alone, at the top level) are left out. A marker left open or
-- closed twice is an error, so a page never loses more than it should.
local function marker(block)
  if block.t ~= "RawBlock" or block.format ~= "html" then
    return nil
  end
  if block.text:match("^<!%-%- source tree %-%->%s*$") then
    return "open"
  elseif block.text:match("^<!%-%- end source tree %-%->%s*$") then
    return "close"
  end
  return nil
end

function Pandoc(doc)
  local kept, inside = {}, false
  for _, block in ipairs(doc.blocks) do
    local m = marker(block)
    if m == "open" then
      if inside then error("<!-- source tree --> inside another") end
      inside = true
    elseif m == "close" then
      if not inside then error("<!-- end source tree --> without its start") end
      inside = false
    elseif not inside then
      table.insert(kept, block)
    end
  end
  if inside then error("<!-- source tree --> never ended") end
  return pandoc.Pandoc(kept, doc.meta)
end
